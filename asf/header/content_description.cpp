// Content Description Object: title, author, copyright and description as
// raw UTF-16LE blocks (no terminator added), the rating skipped.
//
// A block exists exactly when its length is above 0, so that no accessor
// hands a converter a length without bytes. A later Content Description
// Object replaces the whole set: its lengths, its strings, and for an empty
// string no block; every replaced block is released.
#include "asf/header/header_walk.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

struct MetaField {
    void **block;
    int *length;
};

void set_field(const MetaField &f, void *block, int length) {
    mem_free(*f.block);
    *f.block = block;
    *f.length = length;
}

// Reads one string of `length` bytes into its field. A string that does not
// fit in the object fails it before a block is made.
bool read_string(HeaderWalk &walk, ObjectReader &object, const MetaField &f, int length) {
    if (length <= 0) {
        set_field(f, nullptr, length);  // -1: the object ended inside the length
        return true;
    }
    if (!object.take(length)) {
        set_field(f, nullptr, 0);
        return false;
    }
    void *block = mem_calloc(static_cast<size_t>(length), 1);
    if (block == nullptr) {
        walk.out_of_memory = true;
        set_field(f, nullptr, 0);
        return false;
    }
    object.read(block, length);
    set_field(f, block, length);
    return true;
}

}  // namespace

void read_content_description(HeaderWalk &walk, ObjectReader &object, int) {
    asf_context_t *ctx = walk.ctx;
    const MetaField fields[4] = {
        {&ctx->title, &ctx->title_len},
        {&ctx->author, &ctx->author_len},
        {&ctx->copyright, &ctx->copyright_len},
        {&ctx->description, &ctx->description_len},
    };
    int lengths[4];
    for (int &len : lengths) len = object.le16();
    int rating = object.le16();
    int i = 0;
    for (; i < 4; ++i)
        if (!read_string(walk, object, fields[i], lengths[i])) break;
    // The strings a failure left unread go too: no stale mix of two
    // objects. A length the object could not give stays -1.
    for (++i; i < 4; ++i) set_field(fields[i], nullptr, lengths[i] < 0 ? -1 : 0);
    if (rating > 0) object.skip(rating);
}

}  // namespace asfkit
