// The asf_parse loop of the listing commands: media objects one at a time,
// the calls that passed a bad header counted, and at the end a verdict on
// whether the data was read to its end.
#ifndef ASFKIT_CLI_PACKET_READER_H
#define ASFKIT_CLI_PACKET_READER_H

#include <asfkit/asfkit.h>

#include <cstdint>
#include <memory>

#include "asf_file.h"
#include "damage_report.h"

namespace cli {

struct PacketUnref {
    void operator()(xmedia_packet_t *p) const { asf_packet_unref(p); }
};
using PacketPtr = std::unique_ptr<xmedia_packet_t, PacketUnref>;

class PacketReader {
public:
    explicit PacketReader(const AsfFile &file) : file_(file) {}

    // The next complete media object; null once the reader reports the end
    // of the data (or a read failure).
    PacketPtr next();

    // Calls of asf_parse that passed over a bad packet or payload header.
    int64_t bad_headers() const { return bad_headers_; }

    // Media objects delivered so far.
    int64_t objects() const { return objects_; }

    // After next() returned null: the library's counters and what this
    // reader saw (bad headers, a stop before the end of the data).
    DamageReport damage() const;

private:
    const AsfFile &file_;
    int64_t objects_ = 0;
    int64_t bad_headers_ = 0;
    bool ended_ = false;
};

}  // namespace cli

#endif
