// What the Data Object's header and the File Properties declare of the data:
// where the packets end and how many the reader may read. The header walk,
// the header checks, the packet reader, the seeks and the indexes ask here.
#ifndef ASFKIT_ASF_HEADER_DATA_OBJECT_H
#define ASFKIT_ASF_HEADER_DATA_OBJECT_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

// The first byte behind the data packets; INT64_MAX when the Data Object's
// size does not tell (0, or a broadcast file's placeholder of 50 or less).
int64_t data_end(const asf_context_t *ctx);
bool data_end_known(const asf_context_t *ctx);
// Packets the reader may read after the header parse; -1 for no limit, which
// is what a broadcast file's Data Packets Count of 0 means.
int64_t packet_budget(const asf_context_t *ctx);
// The furthest byte the header vouches for: the Data Object's end when its
// size tells, else the end of the File Properties' count of packets
// (saturated); -1 when neither says (a live recording, whose count is a
// placeholder).
int64_t declared_data_end(const asf_context_t *ctx);

}  // namespace asfkit

#endif
