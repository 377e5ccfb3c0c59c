// Codec List Object: what the encoder names as the codecs of the file.
// Layout: Reserved GUID, Codec Entries Count (32), then per entry Type (16:
// 1 video, 2 audio, 0xFFFF other), Codec Name Length (16, UTF-16 units, its
// NUL included) and the name, Codec Description Length and the description
// (the same), Codec Information Length (16, bytes) and the information (a
// WAVE format tag or a FourCC).
//
// The walk reads the Reserved GUID as it always did (an object too short for
// it fails the walk) and notes the object; the first codec accessor reads
// the entries with every length tested before it is read: an object that
// does not hold the entries it declares gives none.
#include "asf/header/header_facts.h"
#include "asf/guids.h"
#include "asf/header/header_walk.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

// Type and three lengths, all of them 0.
constexpr int64_t kMinEntry = 2 + 2 + 2 + 2;
constexpr int kStringsPerEntry = 2;

int stream_type_of(int codec_type) {
    if (codec_type == 1) return 2;  // video
    if (codec_type == 2) return 1;  // audio
    return 0;
}

// A UTF-16 string of `units` units, its 16-bit length already read.
const char *read_string(ObjectReader &object, int units, TextSink &sink) {
    if (units < 0 || !object.fits(static_cast<int64_t>(units) * 2)) return nullptr;
    return read_text(object, static_cast<int64_t>(units) * 2, sink);
}

bool read_entry(ObjectReader &object, asf_codec_entry_t *e, TextSink &sink) {
    if (!object.fits(4)) return false;
    e->type = object.le16();
    e->stream_type = stream_type_of(e->type);
    e->name = read_string(object, object.le16(), sink);
    if (e->name == nullptr || !object.fits(2)) return false;
    e->description = read_string(object, object.le16(), sink);
    if (e->description == nullptr || !object.fits(2)) return false;
    int info_size = object.le16();
    if (!object.fits(info_size)) return false;
    if (info_size > 0) {
        // The information bytes go where the UTF-8 text goes: the text area
        // has room for them, as they are part of the body it is sized from.
        auto *info = reinterpret_cast<uint8_t *>(sink.out);
        if (!object.read(info, info_size)) return false;
        sink.out += info_size;
        e->info = info;
        e->info_size = info_size;
    }
    return true;
}

}  // namespace

// The walk reads the Reserved GUID as it always did and notes where the
// object stands; the entries wait for the first accessor.
void read_codec_list(HeaderWalk &walk, ObjectReader &object, int) {
    int64_t start = object.pos() - kObjectHeaderSize;
    asf_guid_t reserved;
    object.guid(&reserved);
    if (object.overrun()) return;
    note_codec_list(walk.ctx, start, object.end() - start);
}

ListRead decode_codec_list(ObjectReader &object, CodecList &list) {
    if (!object.fits(16 + 4)) return ListRead::kMalformed;
    object.skip(16);  // Reserved
    uint32_t count = object.le32();
    int64_t body = object.remaining();
    if (count > static_cast<uint64_t>(body) / kMinEntry) return ListRead::kMalformed;
    if (count == 0) return ListRead::kOk;

    size_t size = list_block_size(count, sizeof(asf_codec_entry_t), body, static_cast<int64_t>(count) * kStringsPerEntry);
    if (size == 0) return ListRead::kMalformed;
    size_t entries_bytes = static_cast<size_t>(count) * sizeof(asf_codec_entry_t);
    MemPtr<void> block(mem_calloc(size, 1));
    if (!block) return ListRead::kNoMemory;
    auto *entries = static_cast<asf_codec_entry_t *>(block.get());
    TextSink sink = text_sink(block.get(), size, entries_bytes, body);
    for (uint32_t i = 0; i < count; ++i)
        if (!read_entry(object, &entries[i], sink)) return ListRead::kMalformed;
    list.block = block.release();
    list.entries = entries;
    list.count = static_cast<int>(count);
    return ListRead::kOk;
}

}  // namespace asfkit
