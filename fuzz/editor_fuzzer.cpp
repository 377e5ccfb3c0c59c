// The header object editor on a copy of an arbitrary file: read out a child,
// replace it by a body of another length, check the edit, then parse the
// result. The in-memory stream never fails, so every result but 0 must leave
// the file untouched, and a replaced body must read back as written.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"

namespace {

constexpr int kRowsOfInterest[] = {ASF_Content_Description_Object, ASF_File_Properties_Object,
                                   ASF_Stream_Properties_Object, ASF_Header_Extension_Object,
                                   ASF_Padding_Object, ASF_Codec_List_Object};

int pick_row(fuzz::Knobs &knobs) {
    uint8_t b = knobs.byte();
    if (b & 0x80) return b % ASF_GUID_COUNT;
    return kRowsOfInterest[b % (sizeof kRowsOfInterest / sizeof kRowsOfInterest[0])];
}

int64_t header_size(const fuzz::Bytes &file) {
    if (file.size() < 24) return -1;
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | file[16 + i];
    return static_cast<int64_t>(v);
}

fuzz::Bytes new_body(fuzz::Knobs &knobs, int old_len) {
    int change = static_cast<int>(knobs.u32() % 3000);
    int len = old_len;
    switch (knobs.byte() % 3) {
        case 0: len = old_len + change; break;
        case 1: len = old_len > change ? old_len - change : 0; break;
        default: break;
    }
    fuzz::Bytes body(static_cast<size_t>(len));
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 7 + 1);
    return body;
}

void edit(fuzz::MemoryIo &mem, fuzz::Knobs &knobs) {
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    fuzz::check(ctx != nullptr, "asf_create failed");
    const fuzz::Bytes before = mem.bytes();
    int row = pick_row(knobs);
    int old_len = -7;
    void *old_body = asf_get_header_object(ctx, row, &old_len);
    if (old_body != nullptr) fuzz::touch(old_body, old_len);
    fuzz::Bytes body = new_body(knobs, old_body != nullptr ? old_len : 16);
    int r = asf_set_header_object(ctx, row, body.data(), static_cast<int>(body.size()));
    fuzz::check(r == ASF_EDIT_OK || r == ASF_EDIT_MALFORMED || r == ASF_EDIT_OVERRUN,
                "the editor failed on a stream that cannot fail");
    if (r != ASF_EDIT_OK || old_body == nullptr) {
        fuzz::check(mem.bytes() == before, "a refused or absent edit changed the file");
    } else {
        int len = -7;
        void *now = asf_get_header_object(ctx, row, &len);
        fuzz::check(now != nullptr, "the replaced object is gone");
        fuzz::check(len == static_cast<int>(body.size()) && (body.empty() || std::memcmp(now, body.data(), body.size()) == 0),
                    "the replaced body does not read back");
        std::free(now);
        int64_t delta = static_cast<int64_t>(body.size()) - old_len;
        fuzz::check(header_size(mem.bytes()) == header_size(before) + delta, "the Header Object's size");
    }
    std::free(old_body);
    asf_destroy(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin_input();
    fuzz::Knobs knobs(data, size);
    fuzz::MemoryIo mem(fuzz::Bytes(data, data + size));
    edit(mem, knobs);
    // The edited file, read by a fresh context over a fresh stream.
    fuzz::MemoryIo edited(mem.bytes());
    asf_context_t *ctx = asf_create(edited.io(), fuzz::convert);
    fuzz::check(ctx != nullptr, "asf_create failed");
    if (asf_parseheader(ctx) == 0) {
        fuzz::check_context(ctx);
        fuzz::parse_some(ctx, 16);
    }
    asf_destroy(ctx);
    return 0;
}
