// Stream Properties Object: creates a stream record at the head of the list,
// keeps a copy of the Type-Specific Data and parses it by stream type.
#include "asf/stream_table.h"
#include "asf/guids.h"
#include "asf/header/header_walk.h"
#include "xmedia/alloc.h"
#include "xmedia/format_readers.h"

namespace asfkit {

namespace {

// The new record enters at the head, so every existing stream, and with it
// its extension slot, moves one position on.
asf_stream_t *add_stream(HeaderWalk &walk) {
    asf_stream_t *st = stream_new();
    if (st == nullptr) {
        walk.out_of_memory = true;
        return nullptr;
    }
    asf_context_t *ctx = walk.ctx;
    st->next = ctx->streams;
    ctx->streams = st;
    ctx->stream_count++;
    shift_slots_for_new_stream(ctx);
    return st;
}

// A stream that cannot tell its length bounds no object by the file: a
// Type-Specific Data Length near 2 GiB would be allocated before a byte of it
// is there. Beyond this much such a block grows with the bytes that arrive.
constexpr int kUnboundedFirstBlock = 1 << 20;

// Reads length bytes through the view into a block that grows as they
// arrive; null, with the object failed, when the stream ends first (the
// header is cut short: nothing after it parses), or with out_of_memory set.
void *read_growing(HeaderWalk &walk, ObjectReader &object, int length) {
    int capacity = kUnboundedFirstBlock;
    auto *block = static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(capacity)));
    for (int have = 0; block != nullptr && have < length;) {
        if (have == capacity) {
            // The capacity changes only with the block: a refused growth
            // leaves both, and the block is then not the whole data.
            const int next = capacity > length / 2 ? length : capacity * 2;
            auto *grown = static_cast<uint8_t *>(mem_realloc(block, static_cast<size_t>(next)));
            if (grown == nullptr) break;
            block = grown;
            capacity = next;
        }
        const int n = capacity - have;
        if (!object.read(block + have, n)) {
            mem_free(block);
            object.take(INT64_MAX);  // fails the object
            return nullptr;
        }
        have += n;
    }
    if (block == nullptr || capacity != length) {
        mem_free(block);
        walk.out_of_memory = true;
        return nullptr;
    }
    return block;
}

// Copies the Type-Specific Data into decoder_info and returns to its start,
// so that the parse below reads it a second time. A length that does not
// fit in the object fails it before anything is allocated.
bool copy_type_specific_data(HeaderWalk &walk, ObjectReader &object, asf_stream_t *st, int length) {
    int64_t at = object.pos();
    if (!object.take(length)) return false;
    if (length == 0) return true;
    void *block = nullptr;
    if (length > kUnboundedFirstBlock && xmedia_io_length(object.io()) < 0) {
        block = read_growing(walk, object, length);
        if (block == nullptr) return false;
    } else {
        // Zeroed: a file cut short inside the data leaves no stale bytes.
        block = mem_calloc(static_cast<size_t>(length), 1);
        if (block == nullptr) {
            walk.out_of_memory = true;
            return false;
        }
        object.read(block, length);
    }
    st->info.decoder_info = block;
    st->info.decoder_info_size = length;
    object.seek_to(at);
    return true;
}

// Audio spread: span, virtual packet and chunk lengths, skipped silence. A
// span whose packet holds no more than one chunk descrambles nothing and
// becomes 1; 0 and 1 stay as read.
void read_audio_spread(ObjectReader &object, asf_stream_t *st) {
    int span = object.u8();
    int packet_size = object.le16();
    int chunk_size = object.le16();
    int silence = object.le16();
    object.skip(silence < 0 ? 0 : silence);
    // Values of an object that ended inside them would steer the
    // descrambler with garbage: the stream then stays unspread.
    if (object.overrun()) return;
    st->ds_span = static_cast<uint8_t>(span);
    st->ds_packet_size = static_cast<uint16_t>(packet_size);
    st->ds_chunk_size = static_cast<uint16_t>(chunk_size);
    if (st->ds_span > 1 && (st->ds_chunk_size == 0 || st->ds_packet_size / st->ds_chunk_size <= 1))
        st->ds_span = 1;
}

// A format reader reads the stream behind the view; its size must fit in
// the object before it may allocate extra data from it.
bool read_format(HeaderWalk &walk, ObjectReader &object, bool (*reader)(xmedia_io_t *, xmedia_codec_t *, int),
                 asf_stream_t *st, int size) {
    if (!object.take(size)) return false;
    if (!reader(object.io(), &st->info.codec, size)) walk.out_of_memory = true;
    object.resync();
    return !walk.out_of_memory && !object.overrun();
}

void read_audio(HeaderWalk &walk, ObjectReader &object, asf_stream_t *st, int length) {
    if (!read_format(walk, object, read_wav_header, st, length)) return;
    if (guid_is(st->error_correction_type, ASF_Audio_Spread)) read_audio_spread(object, st);
}

void read_video(HeaderWalk &walk, ObjectReader &object, asf_stream_t *st) {
    object.le32();  // Encoded Image Width: the bitmap header's is used
    object.le32();  // Encoded Image Height
    object.skip(1);  // Reserved Flags
    int format_size = object.le16();
    if (object.overrun() || format_size == 0) return;
    read_format(walk, object, read_bmi_header, st, format_size);
}

}  // namespace

void read_stream_properties(HeaderWalk &walk, ObjectReader &object, int) {
    asf_stream_t *st = add_stream(walk);
    if (st == nullptr) return;
    object.guid(&st->stream_type);
    object.guid(&st->error_correction_type);
    object.le64();  // Time Offset
    int length = static_cast<int>(object.le32());  // Type-Specific Data Length
    object.le32();  // Error Correction Data Length: not used
    st->flags = static_cast<uint16_t>(object.le16());
    object.le32();  // Reserved
    if (object.overrun()) return;
    walk.pending.apply(walk.ctx, st);
    if (!copy_type_specific_data(walk, object, st, length)) return;

    if (guid_is(st->stream_type, ASF_Audio_Media)) read_audio(walk, object, st, length);
    else if (guid_is(st->stream_type, ASF_Video_Media)) read_video(walk, object, st);
    else object.skip(length);
}

}  // namespace asfkit
