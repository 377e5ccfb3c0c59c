// Where things lie in an ASF file, for messages and outputs that name a
// position: the header, the Data Object and its packet grid, and the real
// end of the file. A position the file does not reach is never printed as
// if it were in it.
#ifndef ASFKIT_CLI_FILE_GEOMETRY_H
#define ASFKIT_CLI_FILE_GEOMETRY_H

#include <asfkit/asfkit.h>

#include <cstdint>
#include <string>

namespace cli {

struct FileGeometry {
    int64_t file_size = 0;
    int64_t data_offset = 0;   // first data packet
    int64_t data_end = 0;      // end of the Data Object (the file's end when no size is stored)
    int64_t packet_size = 0;
    int64_t packet_count = 0;  // the Data Object's room in packets; 0 for a live recording

    // The data packet holding pos, -1 outside the packet grid.
    int64_t packet_at(int64_t pos) const;
    // "byte 1129, inside data packet 0 of 201"; where pos is at or past the
    // file's end, "the file ends at byte 1129, inside data packet 0 of 201".
    std::string describe(int64_t pos) const;
    // A position the file states (an index entry, where a seek went):
    // "byte 59983, inside data packet 115 of 201", or "byte 3608177, beyond
    // the end of the file (2500 bytes)".
    std::string locate(int64_t pos) const;
    bool beyond_end(int64_t pos) const { return pos > file_size; }
};

// After the header parse.
FileGeometry file_geometry(asf_context_t *ctx, int64_t file_size);

}  // namespace cli

#endif
