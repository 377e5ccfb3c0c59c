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
    explicit PacketReader(const AsfFile &file);

    // The next complete media object; null once the reader reports the end
    // of the data (or a read failure).
    PacketPtr next();

    // Calls of asf_parse that passed over a bad packet or payload header.
    int64_t bad_headers() const { return bad_headers_; }

    // Media objects delivered so far.
    int64_t objects() const { return objects_; }

    // The most file bytes a delivered object took: from the start of the
    // data packet holding its first payload to where the reader stood when
    // it completed. What a read from a packet start may need to see one
    // object whole.
    int64_t widest_object_bytes() const { return widest_; }

    // After next() returned null: the library's counters and what this
    // reader saw (bad headers, a stop before the end of the data).
    DamageReport damage() const;

private:
    void note(xmedia_packet_t *object);

    const AsfFile &file_;
    int64_t time_limit_ms_;     // later presentation times than this are damage
    int64_t late_objects_ = 0;
    int64_t first_late_ms_ = 0;
    int64_t first_late_pos_ = -1;
    int64_t widest_ = 0;
    int64_t objects_ = 0;
    int64_t bad_headers_ = 0;
    bool ended_ = false;
};

}  // namespace cli

#endif
