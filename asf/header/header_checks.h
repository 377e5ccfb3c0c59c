// What the File Properties Object declares against the Data Object and the
// file: packet counts, sizes and the file's length that disagree are noted in
// the damage counters when the header has been walked. Nothing here changes
// what the header parse returns.
#ifndef ASFKIT_ASF_HEADER_CHECKS_H
#define ASFKIT_ASF_HEADER_CHECKS_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

// The File Properties values that only the checks use.
struct HeaderChecks {
    bool seen;                 // a File Properties Object was read
    int64_t object_pos;        // where it starts in the file
    uint32_t min_packet_size;  // its Minimum Data Packet Size
};

// After the Data Object's header: sets the ASF_HEADER_* bits and the bytes
// the header declares beyond file_end (the file's length, -1 unknown).
// Broadcast files are excepted where the format lets them leave a value
// unset: a Data Packets Count of 0, a Data Object size of 50 (or 0).
void check_file_properties(asf_context_t *ctx, int64_t file_end);

}  // namespace asfkit

#endif
