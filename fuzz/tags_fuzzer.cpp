// The tag reader over an arbitrary file: every attribute and picture record
// touched through its extents, the pictures checked to lie inside their
// attribute's value, then the header parse on the same context.
#include <asfkit/asf_tags.h>

#include <cstring>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin_input();
    fuzz::MemoryIo mem(fuzz::Bytes(data, data + size));
    asf_context_t *ctx = asf_create(mem.io(), fuzz::convert);
    fuzz::check(ctx != nullptr, "asf_create failed");
    int n = asf_tag_count(ctx);
    fuzz::check(n >= 0, "tags of a memory stream not read");
    for (int i = 0; i < n; ++i) {
        const asf_tag_t *t = asf_tag_at(ctx, i);
        fuzz::check(t != nullptr && t->name != nullptr, "tag record missing");
        fuzz::touch(t->name, static_cast<int64_t>(std::strlen(t->name)) + 1);
        fuzz::check((t->type == ASF_TAG_UNICODE) == (t->text != nullptr), "text only for unicode values");
        if (t->text != nullptr) fuzz::touch(t->text, static_cast<int64_t>(std::strlen(t->text)) + 1);
        fuzz::check(t->size <= size, "value larger than the input");
        fuzz::touch(t->data, t->size);
        if (t->language != nullptr) fuzz::touch(t->language, static_cast<int64_t>(std::strlen(t->language)) + 1);
        fuzz::check(asf_tag_find(ctx, t->name, 0) <= i, "find missed an earlier tag");
    }
    int pictures = asf_picture_count(ctx);
    for (int i = 0; i < pictures; ++i) {
        const asf_picture_t *p = asf_picture_at(ctx, i);
        const asf_tag_t *owner = asf_tag_at(ctx, p->tag);
        fuzz::check(owner != nullptr, "picture without its attribute");
        fuzz::check(p->data >= owner->data && p->size <= owner->size &&
                        static_cast<uint32_t>(p->data - owner->data) <= owner->size - p->size,
                    "picture outside its value");
        fuzz::touch(p->mime, static_cast<int64_t>(std::strlen(p->mime)) + 1);
        fuzz::touch(p->description, static_cast<int64_t>(std::strlen(p->description)) + 1);
    }
    int64_t data_size = 0;
    asf_parseheader_only(ctx, &data_size);
    fuzz::check(asf_tag_count(ctx) == n, "tags changed by the header parse");
    asf_destroy(ctx);
    return 0;
}
