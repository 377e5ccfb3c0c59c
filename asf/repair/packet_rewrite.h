// Data packets of the repaired file rewritten in place where the repair
// mends what they hold: the presentation times of a stream offset against
// the others moved back, and the payloads of objects that lost others
// removed (the payloads behind them moved up, the payload count lowered,
// the bytes freed made zero padding). A packet keeps its size. The writer
// hands every data packet through here, so the plan holds no packet bytes:
// only the offsets and the payloads to remove.
#ifndef ASFKIT_ASF_REPAIR_PACKET_REWRITE_H
#define ASFKIT_ASF_REPAIR_PACKET_REWRITE_H

#include <cstddef>
#include <cstdint>

#include "asf/pod_vec.h"
#include "asf/repair/data_walk.h"
#include "asf/repair/packet_check.h"

namespace asfkit {

struct PacketMends {
    int64_t offset_ms[128] = {};   // taken off each stream's presentation times
    bool offsets = false;
    PodVec<PayloadDrop> drops;     // by the repaired file's packet numbers, in order
    StreamNumbers declared;        // as the walk read the packets
    int64_t data_bytes = 0;
    int64_t data_at = 0;           // where the repaired file's packets start,
    int64_t packets = 0;           // how many there are, and their size
    uint32_t packet_size = 0;
    // Payload counts lowered to the headers that fit, Padding Lengths beyond
    // their packet set to 0 (DataWalk::recheck_packets), on any packet.
    bool recheck = false;
    bool any() const { return offsets || !drops.empty() || recheck; }
};

// Rewrites data packet `number` of the repaired file (its `size` bytes at
// p) as mends say; *next_drop is the place in mends.drops, advanced past
// this packet's. scratch: `size` bytes to build the packet in. False when
// the packet does not read as the walk read it (it is then left as it is).
bool mend_packet(uint8_t *p, size_t size, int64_t number, const PacketMends &mends, size_t *next_drop,
                 uint8_t *scratch);

}  // namespace asfkit

#endif
