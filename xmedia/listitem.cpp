// List items: a payload with a hidden {next, prev} header in front of it.
// The links point at headers; callers only ever hold payload pointers.
#include <asfkit/xmedia.h>

#include <cstddef>

#include "xmedia/alloc.h"

namespace {

struct ListHeader {
    ListHeader *next;
    ListHeader *prev;
};

// The payload begins right behind the header, at an offset that keeps it
// aligned for any record (the header is two pointers: 8 bytes on 32-bit ARM).
ListHeader *header_of(void *payload) {
    return reinterpret_cast<ListHeader *>(static_cast<unsigned char *>(payload) - sizeof(ListHeader));
}

void *payload_of(ListHeader *h) { return reinterpret_cast<unsigned char *>(h) + sizeof(ListHeader); }

}  // namespace

extern "C" {

void *xmedia_listitem_alloc(int len) {
    if (len < 0) return nullptr;
    auto *h = static_cast<ListHeader *>(asfkit::mem_alloc(sizeof(ListHeader) + static_cast<size_t>(len)));
    if (h == nullptr) return nullptr;
    h->next = nullptr;
    h->prev = nullptr;
    return payload_of(h);
}

void xmedia_listitem_free(void *item) {
    if (item != nullptr) asfkit::mem_free(header_of(item));
}

void xmedia_listitem_free_lock(void *item) { xmedia_listitem_free(item); }

void *xmedia_listitem_getnext(void *item) {
    if (item == nullptr) return nullptr;
    ListHeader *next = header_of(item)->next;
    return next != nullptr ? payload_of(next) : nullptr;
}

void *xmedia_listitem_getprev(void *item) {
    if (item == nullptr) return nullptr;
    ListHeader *prev = header_of(item)->prev;
    return prev != nullptr ? payload_of(prev) : nullptr;
}

}  // extern "C"
