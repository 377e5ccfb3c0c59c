// asfkit info: file properties, streams, metadata and index of each file.
#include <cstdio>
#include <ctime>
#include <map>
#include <type_traits>
#include <string>
#include <vector>

#include "asf_file.h"
#include "channel_layout.h"
#include "codec_names.h"
#include "commands.h"
#include "damage_report.h"
#include "diagnostics.h"
#include "exit_codes.h"
#include "file_list.h"
#include "header_facts.h"
#include "index_listing.h"
#include "json.h"
#include "tag_values.h"
#include "packet_reader.h"
#include "text_output.h"

namespace cli {

// Gathers what an ASF file declares, and on request what its data measures, and prints it as text
// or JSON. run_info expands the arguments to paths and calls info_of for each, which opens and
// parses the file, reads the first media object or all of them, and builds a FileFacts and a
// DamageReport. print_text and print_json both draw on these two and go back to the open context
// for streams, lists, tags and indexes. With --json and several files, one Json writer stays open
// across the info_of calls, so every call must leave behind one complete record. The exit codes
// are merged over all files.
const Command kInfoCommand = {
    "info",
    "Usage: asfkit info FILE|DIR... [--measure] [--json]\n"
    "\n"
    "Shows what the header of an ASF file declares: the file properties\n"
    "(file size, duration without the preroll, measured from the last\n"
    "objects where the header states none, the first media object's time,\n"
    "preroll, overall and maximum bit rate, creation date, packet size\n"
    "and count, seekable and broadcast flags, protection marker, data and\n"
    "index positions), every stream with its codec parameters (frame rate,\n"
    "bit rate, channel layout, the real format behind WAVE_FORMAT_EXTENSIBLE),\n"
    "the markers (chapters) and the codec list, the four Content Description\n"
    "strings, the well-known tags and the Simple Index. A header or index\n"
    "found damaged, or a first data packet that is, is reported and exits 6.\n"
    "A directory stands for the .asf, .wma and .wmv files below it, as in\n"
    "'asfkit check'.\n"
    "\n"
    "  --measure  also reads every data packet: each stream's measured bit\n"
    "             rate (its objects' bytes over the duration) beside the\n"
    "             declared one, and the damage of the whole data\n"
    "  --json     one JSON object instead of text (for several files one\n"
    "             object whose \"files\" array holds one object per file)\n",
    {{"json", false}, {"measure", false}},
    1,
    true,
};

namespace {

// FILETIME of 1970-01-01: what muxers that know no date write, beside 0.
constexpr int64_t kUnixEpochFiletime = 116444736000000000;

// Filled by file_facts, except for data_read and stream_bytes, which info_of sets afterwards. The
// known and has flags must be tested before the values beside them: duration_ms, for one, still
// holds a number when duration_known is false.
struct FileFacts {
    int64_t file_size;
    bool duration_known;
    bool duration_measured;  // from the last objects' times: the header states none usable
    int64_t duration_ms;
    bool has_start;
    int64_t start_ms;       // pts of the first media object delivered
    int preroll_ms;
    int64_t bit_rate;       // file size over duration, 0 when the duration is unknown
    int64_t max_bit_rate;   // the File Properties' Maximum Bitrate; 0 none
    std::string created;    // "2026-12-21T01:15:59Z"; "" when the file gives no date
    int packet_size;
    int64_t packet_count;
    bool packet_count_known;  // a live recording states 0 for "not known"
    bool seekable;
    bool broadcast;
    bool protected_marker;
    int64_t data_pos;
    int64_t index_pos;
    bool index_pos_known;     // only a Data Object with a size has an end behind which an index stands
    bool data_read = false;   // --measure: every data packet was read
    std::map<int, int64_t> stream_bytes;  // then: the bytes of each stream's media objects
};

// Gives "" for the two stored values that stand for no date, and also when the time cannot be
// broken down or formatted. Callers then show "unknown" or null. The usual text takes 20
// characters and a NUL, so the buffer has room for a longer year.
std::string creation_text(asf_context_t *ctx) {
    int64_t stored = asf_creation_date(ctx);
    if (stored == 0 || stored == kUnixEpochFiletime) return std::string();
    std::time_t t = static_cast<std::time_t>(asf_creation_time_unix(ctx));
    std::tm tm{};
    char buf[32];
    if (gmtime_r(&t, &tm) == nullptr || std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) {
        return std::string();
    }
    return buf;
}

// A live recording has no play duration (it stores 0, which the accessor
// turns into minus the preroll); nor does a file whose play duration does
// not exceed its preroll. The library measures those from the end of the
// data, and finds the start time, with a reader of its own.
FileFacts file_facts(const AsfFile &file) {
    asf_context_t *ctx = file.ctx();
    FileFacts f{};
    f.file_size = file.size();
    int measured = 0;
    f.duration_ms = asf_play_duration(ctx, &measured);
    // Zero and negative results both count as unknown, which also keeps duration_ms fit to be a
    // divisor below.
    f.duration_known = f.duration_ms > 0;
    f.duration_measured = measured != 0;
    // This replaces the value but leaves duration_known false, so neither printer shows it and no
    // bit rate is worked out from it.
    if (!f.duration_known) f.duration_ms = asf_duration(ctx);
    f.start_ms = asf_start_time(ctx);
    f.has_start = f.start_ms >= 0;
    f.preroll_ms = asf_preroll(ctx);
    // Bytes times 8 are bits, and times 1000 over milliseconds gives bits per second: 3000000
    // bytes over 60000 ms make 400000 bit/s. The whole file counts here, headers and index
    // included, so this is not the sum of the measured stream rates.
    f.bit_rate = f.duration_known ? f.file_size * 8 * 1000 / f.duration_ms : 0;
    f.packet_size = asf_max_packet_size(ctx);
    f.broadcast = asf_is_broadcast(ctx) != 0;
    f.packet_count = ctx->data_packets_count;
    // A count of 0 is doubted only with the broadcast flag set; without it, 0 is reported as a
    // real count.
    f.packet_count_known = !(f.broadcast && f.packet_count == 0);
    f.max_bit_rate = asf_max_bitrate(ctx);
    f.created = creation_text(ctx);
    f.seekable = asf_is_seekable(ctx) != 0;
    f.protected_marker = asf_has_playready(ctx) != 0;
    f.data_pos = asf_dataobject_offset(ctx);
    f.index_pos = asf_indexobject_offset(ctx);
    f.index_pos_known = asf_data_size_known(ctx) != 0;
    return f;
}

// Builds "type codec (fourcc, codec N, tag T)", with the sub-format added at the end when there is
// one. Parts that are empty are left out together with their separators.
std::string codec_summary(const StreamFacts &s) {
    std::string text = stream_type_name(s.type);
    if (!s.codec.empty()) text += " " + s.codec;
    text += " (";
    std::string fourcc = fourcc_text(s.type, s.tag);
    // A stream whose codec name is already its fourcc would otherwise show the same text twice.
    if (!fourcc.empty() && fourcc != s.codec) text += fourcc + ", ";
    text += "codec " + std::to_string(s.codec_id) + ", tag " + codec_tag_text(s.type, s.tag);
    if (s.sub_format_tag != 0) text += ", extensible: sub-format " + codec_tag_text(s.type, s.sub_format_tag);
    return text + ")";
}

// A frame rate as text, without trailing zeros: "15", "29.97".
std::string rate_text(double fps) {
    char buf[32];
    // Six significant digits, and %g drops the trailing zeros: 30000/1001 is 29.97002997, rounds
    // to 29.9700 and prints as "29.97".
    std::snprintf(buf, sizeof buf, "%.6g", fps);
    return buf;
}

// A stream's bits per second over the file's duration, from the bytes of
// its media objects; -1 when the data was not read or the duration is
// unknown.
int64_t measured_bit_rate(const FileFacts &f, int stream) {
    // The -1 has to stay apart from 0, since both printers take 0 as a measurement and leave out
    // only negative values.
    if (!f.data_read || !f.duration_known || f.duration_ms <= 0) return -1;
    auto it = f.stream_bytes.find(stream);
    // A stream that delivered no object has no entry in the map, and its measured rate is a true
    // 0.
    int64_t bytes = it != f.stream_bytes.end() ? it->second : 0;
    // 8000 is 8 bits times 1000 ms: 1500000 bytes over 60000 ms give 200000 bit/s. The cast drops
    // any fraction.
    return static_cast<int64_t>(static_cast<double>(bytes) * 8000.0 / static_cast<double>(f.duration_ms));
}

// Each optional part brings its own trailing ", ", so parts can be left out freely and the fixed
// tail, from "extra data" on, always follows cleanly. A part added here must end the same way.
std::string parameter_summary(const StreamFacts &s, int64_t measured) {
    std::string text;
    // The type decides which StreamFacts fields are shown: 1 takes the channel and sample fields,
    // 2 the picture size and frame rate, and any other type just the size of its type-specific
    // data.
    if (s.type == 1) {
        std::string layout = channel_layout(s.channel_mask, s.channels);
        text = std::to_string(s.channels) + (s.channels == 1 ? " channel" : " channels") +
               (layout.empty() ? "" : " (" + layout + ")") + ", " + std::to_string(s.sample_rate) + " Hz, " +
               std::to_string(s.bits) + " bits" +
               (s.valid_bits != 0 && s.valid_bits != s.bits ? " (" + std::to_string(s.valid_bits) + " valid)" : "") +
               ", block align " + std::to_string(s.block_align) + ", ";
    } else if (s.type == 2) {
        text = std::to_string(s.width) + "x" + std::to_string(s.height) + ", " + std::to_string(s.bits) +
               " bits, ";
        if (s.frame_rate > 0) text += rate_text(s.frame_rate) + " fps, ";
    } else {
        text = "type-specific data " + std::to_string(s.decoder_info_size) + " bytes, ";
    }
    if (s.bit_rate > 0) text += std::to_string(s.bit_rate) + " bit/s, ";
    if (measured >= 0) text += std::to_string(measured) + " bit/s measured, ";
    return text + "extra data " + std::to_string(s.extradata_size) + " bytes, buffer " +
           std::to_string(s.buffer_size) + " bytes, mutex " + std::to_string(s.mutex_index);
}

// A position the header states; where the file does not reach it, it says so.
std::string position_text(const FileGeometry &g, int64_t pos) {
    return g.beyond_end(pos) ? g.locate(pos) : "byte " + std::to_string(pos);
}

const char *yes_no(bool v) { return v ? "yes" : "no"; }

// The well-known tags beyond the Content Description rows above: those rows
// are not repeated when a tag only holds the same text again.
void print_tag_rows(asf_context_t *ctx) {
    struct Shown {
        const char *key;
        MetaField field;
    };
    // Pairs a tag's key with the Content Description string it may repeat. The names differ in two
    // rows: "artist" is checked against the author and "comment" against the description.
    const Shown shown[] = {{"title", MetaField::kTitle},
                           {"artist", MetaField::kAuthor},
                           {"copyright", MetaField::kCopyright},
                           {"comment", MetaField::kDescription}};
    // A negative count is a failure, not an absence of tags, so it gets a row of its own instead
    // of silence.
    if (asf_tag_count(ctx) < 0) {
        std::printf("\n");
        print_row("tags", "missing: they cannot be read (out of memory or a read failure)");
        return;
    }
    bool first = true;
    for (int m = 0; m < ASF_MEANING_COUNT; ++m) {
        const asf_tag_meaning_t &tag = *asf_tag_meaning(m);
        std::string value = well_known_value(ctx, tag);
        if (value.empty()) continue;
        bool repeated = false;
        // Both the key and the text must match. With the title string "A", a title tag "A" is
        // dropped, while a title tag "B" is still printed because it tells the reader something
        // new.
        for (const Shown &s : shown)
            if (std::string(tag.key) == s.key && meta_utf8(ctx, s.field) == value) repeated = true;
        if (repeated) continue;
        // The blank line waits for the first row that is really printed, so a file with nothing to
        // add leaves no empty group.
        if (first) std::printf("\n");
        first = false;
        print_row(tag.label, value);
    }
}

// The Marker Object's markers (a player's chapters) and the Codec List's
// entries, when the file has them.
void print_list_rows(asf_context_t *ctx) {
    int markers = asf_marker_count(ctx);
    int codecs = asf_codec_count(ctx);
    // Negative counts, which mean an unreadable list, are passed over like empty ones here, and
    // the loops below run zero times for them. The JSON output tells the two apart.
    if (markers <= 0 && codecs <= 0) return;
    std::printf("\n");
    for (int i = 0; i < markers; ++i) {
        const asf_marker_t *m = asf_marker_at(ctx, i);
        std::string text = std::to_string(m->pts_ms) + " ms";
        if (m->name[0] != '\0') text += "  " + std::string(m->name);
        print_row("chapter", text);
    }
    for (int i = 0; i < codecs; ++i) {
        const asf_codec_entry_t *e = asf_codec_at(ctx, i);
        std::string text = stream_type_name(e->stream_type);
        if (e->name[0] != '\0') text += " " + std::string(e->name);
        if (e->description[0] != '\0') text += " (" + std::string(e->description) + ")";
        print_row("codec list", text);
    }
}

// Prints groups of rows parted by blank lines: file properties, streams, markers and codec list,
// metadata and tags, indexes. print_list_rows and print_tag_rows print their own leading blank
// line, so none is printed before calling them.
void print_text(const AsfFile &file, const FileFacts &f, const DamageReport &damage) {
    asf_context_t *ctx = file.ctx();
    const FileGeometry &g = damage.geometry;
    print_row("file", file.path());
    print_row("file size", std::to_string(f.file_size) + " bytes");
    std::string duration = std::to_string(f.duration_ms) + " ms (preroll excluded";
    duration += f.duration_measured ? ", measured from the data: the header states none)" : ")";
    // The duration text above is built in any case but used only when the duration is known, as
    // its number means nothing otherwise.
    print_row("duration", f.duration_known ? duration
                                           : std::string(f.broadcast ? "unknown (a live recording)" : "unknown"));
    print_row("start", f.has_start ? std::to_string(f.start_ms) + " ms (the first media object)" : "none");
    print_row("preroll", std::to_string(f.preroll_ms) + " ms");
    print_row("bit rate", f.duration_known ? std::to_string(f.bit_rate) + " bit/s (file size over " +
                                                 (f.duration_measured ? "measured duration)" : "duration)")
                                           : "unknown");
    if (f.max_bit_rate > 0) print_row("max bit rate", std::to_string(f.max_bit_rate) + " bit/s (as declared)");
    print_row("created", f.created.empty() ? "unknown" : f.created);
    print_row("packet size", std::to_string(f.packet_size) + " bytes");
    print_row("packets", f.packet_count_known ? std::to_string(f.packet_count) : "unknown (a live recording)");
    print_row("seekable", yes_no(f.seekable));
    print_row("broadcast", yes_no(f.broadcast));
    print_row("protected", f.protected_marker ? "yes (PlayReady)" : "no");
    print_row("data at", position_text(g, f.data_pos));
    print_row("index at", f.index_pos_known ? position_text(g, f.index_pos)
                                            : "unknown (the data runs to the end of the file)");

    std::printf("\n");
    std::vector<StreamFacts> streams = collect_streams(ctx);
    if (streams.empty()) print_row("streams", "none");
    for (const StreamFacts &s : streams) {
        print_row("stream " + std::to_string(s.number), codec_summary(s));
        // The empty label makes this row a continuation of the stream row above it.
        print_row("", parameter_summary(s, measured_bit_rate(f, s.number)));
    }
    print_list_rows(ctx);

    std::printf("\n");
    // These rows come before print_tag_rows, which leaves out tags on the ground that their text
    // already stands here.
    for (MetaField field : kMetaFields) print_row(meta_name(field), meta_utf8(ctx, field));
    print_tag_rows(ctx);

    std::printf("\n");
    std::vector<IndexFacts> indexes = collect_indexes(ctx);
    IndexObjectColumns index_object = collect_index_object(ctx);
    if (indexes.empty() && index_object.columns.empty()) print_row("index", "none");
    // The row has its own label, so the first 9 characters of the summary are cut, and 16 in the
    // loop below. These counts are tied to how index_summary begins its text: a change there needs
    // one here, and substr throws std::out_of_range when the text is shorter than the cut.
    for (const IndexFacts &ix : indexes) print_row("index", index_summary(ix).substr(9));
    for (const IndexFacts &ix : index_object.columns) print_row("index object", index_summary(ix).substr(16));
}

// Writes the key in every case and null for an unknown value, so that readers of the JSON find the
// same keys for every file. Integral types are widened to int64_t before they are written. This
// includes bool, which would come out as a number, so flags go through json.field instead.
template <typename T>
void optional_field(Json &json, const char *name, bool known, const T &v) {
    json.key(name);
    if (!known) {
        json.null();
    } else if constexpr (std::is_integral_v<T>) {
        json.value(static_cast<int64_t>(v));
    } else {
        json.value(v);
    }
}

void optional_text(Json &json, const char *name, const std::string &v) { optional_field(json, name, !v.empty(), v); }

// Writes the same keys for every stream type; a field that does not apply keeps whatever
// StreamFacts holds for it, or becomes null where it is optional. A measured rate of 0 is written
// as 0, and only the -1 of measured_bit_rate becomes null.
void print_stream_json(Json &json, const StreamFacts &s, int64_t measured) {
    json.begin_object();
    json.field("stream", s.number);
    json.field("type", stream_type_name(s.type));
    json.field("codec_id", s.codec_id);
    optional_text(json, "codec", s.codec);
    optional_text(json, "fourcc", fourcc_text(s.type, s.tag));
    json.field("tag", codec_tag_text(s.type, s.tag));
    optional_text(json, "sub_format_tag", s.sub_format_tag != 0 ? codec_tag_text(s.type, s.sub_format_tag) : "");
    json.field("channels", s.channels);
    // The layout is asked for on type 1 alone, and the empty text passed for other types turns
    // into null.
    optional_text(json, "channel_layout", s.type == 1 ? channel_layout(s.channel_mask, s.channels) : "");
    optional_field(json, "channel_mask", s.channel_mask != 0, static_cast<int64_t>(s.channel_mask));
    optional_field(json, "valid_bits", s.valid_bits != 0, static_cast<int64_t>(s.valid_bits));
    json.field("sample_rate_hz", s.sample_rate);
    json.field("bits", s.bits);
    json.field("block_align_bytes", s.block_align);
    optional_field(json, "bit_rate_bps", s.bit_rate > 0, s.bit_rate);
    optional_field(json, "measured_bit_rate_bps", measured >= 0, measured);
    json.field("width", s.width);
    json.field("height", s.height);
    optional_field(json, "frame_rate_fps", s.frame_rate > 0, s.frame_rate);
    optional_field(json, "frame_duration_100ns", s.frame_duration > 0, s.frame_duration);
    json.field("extradata_size_bytes", s.extradata_size);
    json.field("decoder_info_size_bytes", s.decoder_info_size);
    json.field("buffer_size_bytes", s.buffer_size);
    json.field("mutex_index", s.mutex_index);
    json.end_object();
}

// null where the list could not be read.
void print_lists_json(Json &json, asf_context_t *ctx) {
    int markers = asf_marker_count(ctx);
    json.key("markers");
    // A list that was read but is empty gives [], so a script can tell it from one that failed.
    // The codec list is judged separately below.
    if (markers < 0) {
        json.null();
    } else {
        json.begin_array();
        for (int i = 0; i < markers; ++i) {
            const asf_marker_t *m = asf_marker_at(ctx, i);
            json.begin_object();
            json.field("pts_ms", m->pts_ms);
            json.field("name", std::string(m->name));
            json.end_object();
        }
        json.end_array();
    }
    int codecs = asf_codec_count(ctx);
    json.key("codec_list");
    if (codecs < 0) {
        json.null();
    } else {
        json.begin_array();
        for (int i = 0; i < codecs; ++i) {
            const asf_codec_entry_t *e = asf_codec_at(ctx, i);
            json.begin_object();
            json.field("type", stream_type_name(e->stream_type));
            json.field("name", std::string(e->name));
            json.field("description", std::string(e->description));
            json.end_object();
        }
        json.end_array();
    }
}

// Writes exactly one object and closes it, so it serves both as a whole document and as an element
// of the "files" array. Keys with a known flag go through optional_field, which keeps them present
// as null.
void print_json(Json &json, const AsfFile &file, const FileFacts &f, const DamageReport &damage) {
    asf_context_t *ctx = file.ctx();
    const FileGeometry &g = damage.geometry;
    json.begin_object();
    json.field("file", file.path());
    json.field("file_size_bytes", f.file_size);
    optional_field(json, "duration_ms", f.duration_known, f.duration_ms);
    json.field("duration_measured", f.duration_measured);
    optional_field(json, "start_ms", f.has_start, f.start_ms);
    json.field("preroll_ms", f.preroll_ms);
    optional_field(json, "bit_rate_bps", f.duration_known, f.bit_rate);
    optional_field(json, "max_bit_rate_bps", f.max_bit_rate > 0, f.max_bit_rate);
    optional_text(json, "creation_date", f.created);
    json.field("packet_size_bytes", f.packet_size);
    optional_field(json, "packet_count", f.packet_count_known, f.packet_count);
    json.field("seekable", f.seekable);
    json.field("broadcast", f.broadcast);
    json.field("protected", f.protected_marker);
    json.field("data_pos_bytes", f.data_pos);
    json.field("data_pos_beyond_end", g.beyond_end(f.data_pos));
    optional_field(json, "index_pos_bytes", f.index_pos_known, f.index_pos);
    // This flag is never null: with an unknown index position it is false, so index_pos_bytes has
    // to be read along with it.
    json.field("index_pos_beyond_end", f.index_pos_known && g.beyond_end(f.index_pos));
    json.key("streams").begin_array();
    for (const StreamFacts &s : collect_streams(ctx)) print_stream_json(json, s, measured_bit_rate(f, s.number));
    json.end_array();
    print_lists_json(json, ctx);
    json.key("metadata").begin_object();
    // meta_present decides on null here, not whether the text is empty.
    for (MetaField field : kMetaFields) optional_field(json, meta_name(field), meta_present(ctx, field), meta_utf8(ctx, field));
    json.end_object();
    json.key("tags").begin_object();
    for (int m = 0; m < ASF_MEANING_COUNT; ++m) {
        const asf_tag_meaning_t &tag = *asf_tag_meaning(m);
        json.key(tag.key);
        // The cover entry is a number, the count of pictures, where the other tags hold text. A
        // count that failed is written as 0.
        if (m == ASF_MEANING_COVER) {
            int n = asf_picture_count(ctx);
            json.value(static_cast<int64_t>(n > 0 ? n : 0));
            continue;
        }
        // Unlike the text output, this repeats a tag even when a metadata string holds the same
        // value, and a tag without a value stays as null.
        std::string value = well_known_value(ctx, tag);
        if (value.empty()) json.null();
        else json.value(value);
    }
    json.end_object();
    json.key("indexes").begin_array();
    for (const IndexFacts &ix : collect_indexes(ctx)) index_json(json, ix, g);
    json.end_array();
    json.key("index_object").begin_array();
    for (const IndexFacts &ix : collect_index_object(ctx).columns) index_json(json, ix, g);
    json.end_array();
    // Adds its part to the object that is still open, so it must come before end_object.
    damage.write_json(json);
    json.end_object();
}

// Tells info_of where its record goes. kOneDocument makes a Json writer of its own on stdout,
// while kInFiles writes into the caller's open array and so needs a non-null files pointer; the
// other two never touch that pointer.
enum class Layout { kText, kOneDocument, kInFiles };

// One file: its record and its exit code. A failure prints its message,
// and with --json its failure record (alone, or in the "files" array).
int info_of(const std::string &path, Layout layout, Json *files, bool separate, bool measure) {
    AsfFile file;
    int rc = file.open(path);
    if (rc == kExitOk) rc = file.parse(HeaderParse::kWithIndex);
    if (rc != kExitOk) {
        // The failed file still gets its element in the array, and the caller goes on to the next
        // path.
        if (layout == Layout::kInFiles) failure_json(*files, file, rc);
        if (layout == Layout::kOneDocument) failure_document(file, rc);
        return rc;
    }
    // A first packet that does not read is worth knowing about: the first
    // object is read for its damage (the times come from the library).
    PacketReader reader(file);
    PacketPtr first = reader.next();
    std::map<int, int64_t> stream_bytes;
    // The first object is moved in so that its bytes are counted too. Without --measure the
    // condition fails at once and nothing beyond the first object is read.
    for (PacketPtr object = std::move(first); measure && object; object = reader.next()) {
        int size = 0;
        asf_packet_data(object.get(), &size);
        // A new stream starts at 0 in the map: objects of 400 and 600 bytes leave 1000. The key
        // must be the same number that StreamFacts carries, because measured_bit_rate looks it up
        // by that.
        stream_bytes[asf_stream_id(asf_stream_from_packet(object.get()))] += size;
    }
    // Taken after the loop, so that with --measure it covers the damage met in all the data and
    // not just at the first object.
    DamageReport damage = reader.damage();
    FileFacts f = file_facts(file);
    f.data_read = measure;
    f.stream_bytes = std::move(stream_bytes);
    if (layout == Layout::kText) {
        if (separate) std::printf("\n");
        print_text(file, f, damage);
    } else if (layout == Layout::kOneDocument) {
        Json json(stdout);
        print_json(json, file, f, damage);
    } else {
        print_json(*files, file, f, damage);
    }
    damage.print(file.name());
    // Damage does not hold back the record: everything readable has been printed by now, and the
    // exit code alone marks the file.
    return damage.any() ? kExitDamagedData : kExitOk;
}

}  // namespace

int run_info(const Args &args) {
    std::vector<std::string> paths = gather_files(args.positional);
    if (paths.empty()) return fail(kExitCannotOpen, "no .asf, .wma or .wmv files in the directories given");
    int rc = kExitOk;
    // The number of files found decides, not the number of arguments: a directory with a single
    // match gives a plain document without a "files" array.
    if (!args.has("json") || paths.size() == 1) {
        Layout layout = args.has("json") ? Layout::kOneDocument : Layout::kText;
        for (size_t i = 0; i < paths.size(); ++i) {
            // A file that fails does not stop the rest; its code is merged into rc. From the
            // second file on, a blank line parts the text records.
            rc = combine_exit_codes(rc, info_of(paths[i], layout, nullptr, i > 0, args.has("measure")));
        }
        return rc;
    }
    Json json(stdout);
    json.begin_object();
    json.key("files").begin_array();
    for (const std::string &path : paths) {
        // The writer stays inside the open array during this call, which is why failures too must
        // be written through it and not as a document of their own.
        rc = combine_exit_codes(rc, info_of(path, Layout::kInFiles, &json, false, args.has("measure")));
    }
    json.end_array();
    json.end_object();
    return rc;
}

}  // namespace cli
