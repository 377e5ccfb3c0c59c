// The one verdict on a file from a repair plan's report, and the sentence
// for each finding that `check` and `repair` both print (asf_repair.h).
#include <asfkit/asf_repair.h>

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// Only 1 takes the singular, so a count of 0 reads "0 packets". Callers also pass noun and verb
// together, as in "packet holds" and "packets hold", to keep them in agreement.
const char *plural(int64_t n, const char *one, const char *many) { return n == 1 ? one : many; }

// What the junk or the trailing bytes hold of packets not taken as data.
std::string not_adopted(const asf_repair_report_t *r) {
    // An empty string lets callers append the result without a test; otherwise the text brings its
    // own leading space and parentheses.
    if (r->packets_not_adopted <= 0) return std::string();
    // Large enough for the sentence with a 19-digit count, which stays under 100 characters.
    char buf[160];
    std::snprintf(buf, sizeof buf, " (%" PRId64 " %s behind the data whose objects run backwards, not taken as data)",
                  r->packets_not_adopted, plural(r->packets_not_adopted, "packet", "packets"));
    return buf;
}

}  // namespace

extern "C" {

// The gravest state wins, in the order loss, damaged, incomplete, OK. It reads the damage,
// incomplete and mended masks, not found. A null report gives OK.
int asf_repair_verdict(const asf_repair_report_t *r) {
    if (r == nullptr) return ASF_VERDICT_OK;
    // These bits mean a loss only while mended lacks them. Damage of ASF_REPAIR_LOST_OBJECTS alone
    // gives LOSS, but with the same bit in mended it falls through to DAMAGED.
    constexpr uint32_t kLosses = ASF_REPAIR_LOST_OBJECTS | ASF_REPAIR_UNDECLARED_STREAMS | ASF_REPAIR_TIMES |
                                ASF_REPAIR_STREAM_OFFSET | ASF_REPAIR_BACKWARD;
    // A loss the repaired file keeps (one whose remains it removes, or a
    // proven offset it moves back, is damage it mends).
    if ((r->damage & kLosses & ~r->mended) != 0) return ASF_VERDICT_LOSS;
    if (r->damage != 0) return ASF_VERDICT_DAMAGED;
    // Reached only without any damage bit, so a file both damaged and incomplete is reported as
    // damaged.
    if (r->incomplete != 0) return ASF_VERDICT_INCOMPLETE;
    return ASF_VERDICT_OK;
}

// Writes the sentence for one finding and returns its full length without the terminator, as
// snprintf counts it. A result of size or more therefore means that the text in buf was cut short.
// bit has to be a single flag, because the switch compares the whole value; for a finding that is
// present, a null buf with size 0 just measures the text.
size_t asf_repair_finding_text(const asf_repair_report_t *r, uint32_t bit, char *buf, size_t size) {
    if (r == nullptr || (r->found & bit) == 0) {
        // Leaves an empty string, so a caller can print buf without looking at the result.
        if (buf != nullptr && size > 0) buf[0] = '\0';
        return 0;
    }
    // A cut last packet that was not restored has a finding of its own, so it is taken out of the
    // count of rejected packets. With packets_removed 3, the cut bit found and padding_restored 0,
    // the sentence says 2; with padding restored it says 3.
    const bool cut_removed = (r->found & ASF_REPAIR_CUT_PACKET) != 0 && r->padding_restored == 0;
    const int64_t rejected = r->packets_removed - (cut_removed ? 1 : 0);
    int n = 0;
    switch (bit) {
    case ASF_REPAIR_BAD_PACKETS:
        n = std::snprintf(buf, size, "%" PRId64 " data %s the reader rejects", rejected, plural(rejected, "packet", "packets"));
        break;
    case ASF_REPAIR_JUNK:
        // The temporary string from not_adopted lives until the end of this full expression, so
        // its c_str() is valid throughout the snprintf call.
        n = std::snprintf(buf, size, "%" PRId64 " %s between the packets that are no packet%s", r->junk_bytes_removed,
                          plural(r->junk_bytes_removed, "byte", "bytes"), not_adopted(r).c_str());
        break;
    case ASF_REPAIR_CUT_PACKET: n = std::snprintf(buf, size, "the data ends inside its last packet"); break;
    case ASF_REPAIR_CUT_OBJECT: n = std::snprintf(buf, size, "an index behind the data is cut short"); break;
    case ASF_REPAIR_PACKET_COUNT:
        n = std::snprintf(buf, size, "the header's packet counts are not the %" PRId64 " packets of the data",
                          r->packets_kept);
        break;
    case ASF_REPAIR_DATA_SIZE: n = std::snprintf(buf, size, "the Data Object's size is not that of its packets"); break;
    case ASF_REPAIR_FILE_SIZE:
        n = std::snprintf(buf, size, "the File Properties' file size, %" PRId64 " bytes, is not the file's length, %" PRId64
                          " bytes", r->stated_file_size, r->file_size);
        break;
    case ASF_REPAIR_DURATION:
        // The same bit has two meanings: in damage, objects run past the stated duration;
        // otherwise the stated value merely differs from the measured one. play_duration is in
        // 100-nanosecond units, so dividing by 10000 gives milliseconds: 50000000 prints as 5000
        // ms.
        n = (r->damage & bit) != 0
                ? std::snprintf(buf, size, "media objects are presented after the stated duration and preroll")
                : std::snprintf(buf, size, "the stated duration is not the data's (%" PRId64 " ms measured, preroll included)",
                                r->play_duration / 10000);
        break;
    case ASF_REPAIR_BROADCAST: n = std::snprintf(buf, size, "the broadcast flag of a live recording is set"); break;
    case ASF_REPAIR_SEEKABLE: n = std::snprintf(buf, size, "the seekable flag is clear"); break;
    case ASF_REPAIR_HEADER_COUNT: n = std::snprintf(buf, size, "the Header Object counts fewer objects than it holds"); break;
    case ASF_REPAIR_INDEX_MISSING: n = std::snprintf(buf, size, "a video stream has no Simple Index"); break;
    case ASF_REPAIR_INDEX_WRONG:
        n = std::snprintf(buf, size, "a Simple Index names packets outside the data or without a key object");
        break;
    case ASF_REPAIR_BAD_PAYLOADS:
        n = std::snprintf(buf, size, "%" PRId64 " %s payload headers that do not fit", r->packets_trimmed,
                          plural(r->packets_trimmed, "packet holds", "packets hold"));
        break;
    case ASF_REPAIR_UNDECLARED_STREAMS:
        // The noun and verb come from one plural() call, so the format must not add a verb of its
        // own.
        n = std::snprintf(buf, size, "%" PRId64 " %s payloads of streams the header does not declare (lost to readers)",
                          r->packets_with_undeclared_streams, plural(r->packets_with_undeclared_streams, "packet holds", "packets hold"));
        break;
    case ASF_REPAIR_OBJECT_SIZE:
        n = std::snprintf(buf, size, "%" PRId64 " media %s a size larger than the data", r->sizes_mended,
                          plural(r->sizes_mended, "object states", "objects state"));
        break;
    case ASF_REPAIR_LOST_OBJECTS: {
        // Adds up what was kept in fragments, removed in fragments and removed as objects. With 2,
        // 1 and 0 the sentence counts 3 media objects, whichever wording is used.
        const int64_t lost = r->fragments_kept + r->fragments_removed + r->objects_removed;
        // The mended bit decides whether the sentence says that the remains are removed;
        // asf_repair_verdict uses the same bit to tell damage from loss.
        n = (r->mended & bit) != 0
                ? std::snprintf(buf, size, "%" PRId64 " media %s payloads and cannot be completed (what remains of %s is removed)",
                                lost, plural(lost, "object lost", "objects lost"), plural(lost, "it", "them"))
                : std::snprintf(buf, size, "%" PRId64 " media %s payloads and cannot be completed", lost,
                                plural(lost, "object lost", "objects lost"));
        break;
    }
    case ASF_REPAIR_TRAILING_BYTES:
        // The packets not adopted are mentioned once per report: the junk sentence carries them
        // when that finding is present, and this one only when it is not.
        n = std::snprintf(buf, size, "%" PRId64 " %s behind the last object are no object%s", r->trailing_bytes,
                          plural(r->trailing_bytes, "byte", "bytes"),
                          (r->found & ASF_REPAIR_JUNK) != 0 ? "" : not_adopted(r).c_str());
        break;
    case ASF_REPAIR_TIMES:
        n = std::snprintf(buf, size,
                          "%" PRId64 " media %s timed beyond their packets' send times (the duration does not follow)",
                          r->late_times, plural(r->late_times, "object is", "objects are"));
        break;
    case ASF_REPAIR_STREAM_OFFSET:
        // Both wordings take the same three values in the same order; the mended bit only decides
        // whether the offset is said to be moved back or left as stored.
        n = (r->mended & bit) != 0
                ? std::snprintf(buf, size,
                                "%" PRId64 " %s timed %" PRId64 " ms behind the others, every object by that much (its "
                                "presentation times are moved back)",
                                r->offset_streams, plural(r->offset_streams, "stream is", "streams are"), r->stream_offset_ms)
                : std::snprintf(buf, size,
                                "%" PRId64 " %s timed %" PRId64 " ms behind the others, not every object by that much "
                                "(left as stored; durations and index measured without it)",
                                r->offset_streams, plural(r->offset_streams, "stream is", "streams are"), r->stream_offset_ms);
        break;
    case ASF_REPAIR_INDEX_OBJECT:
        n = std::snprintf(buf, size, "the Index Object names packets outside the data or moved by the repair");
        break;
    case ASF_REPAIR_BACKWARD:
        n = std::snprintf(buf, size,
                          "%" PRId64 " data %s objects timed before what their stream delivered ahead of them (time "
                          "runs backwards; kept as stored)",
                          r->backward_packets, plural(r->backward_packets, "packet holds", "packets hold"));
        break;
    case ASF_REPAIR_PADDING:
        n = std::snprintf(buf, size, "%" PRId64 " %s a Padding Length beyond the packet", r->paddings_clamped,
                          plural(r->paddings_clamped, "packet states", "packets state"));
        break;
    default:
        // A bit without a sentence here gives an empty text and 0, the same result as a finding
        // that is absent.
        if (buf != nullptr && size > 0) buf[0] = '\0';
        return 0;
    }
    // snprintf returns a negative number on an error, which would become a huge size_t if it were
    // cast.
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // extern "C"
