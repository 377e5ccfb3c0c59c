// The data block of a media packet (xmedia_packet_new): the first block lies
// in the packet's own allocation, so that an object costs one allocation
// unless it outgrows that block.
#ifndef ASFKIT_XMEDIA_PACKET_BLOCK_H
#define ASFKIT_XMEDIA_PACKET_BLOCK_H

#include <asfkit/xmedia.h>

namespace asfkit {

// Makes pkt's data block hold `size` bytes (its bytes kept, pkt->size set);
// false when memory is exhausted, the block then as it was.
bool packet_grow(xmedia_packet_t *pkt, int size);

}  // namespace asfkit

#endif
