/*
 * Shared checks and input helpers for the fuzz targets. A target starts with begin_input, draws
 * its choices from Knobs, and passes contexts and packets through check_context, parse_to_end or
 * parse_some. These call the library's accessors, read the memory they return, and abort when a
 * result breaks an invariant. Strings from convert are tracked through one global pointer until
 * release_converted takes them back.
 */
#include "fuzz_support.h"

#include <asfkit/asf_facts.h>

#include <cstdlib>
#include <cstring>

#include "xmedia/alloc.h"

namespace fuzz {

void begin_input() {
    // The environment is read once per process, while the cap is begun anew for each input. Unset,
    // non-numeric, zero or negative settings all mean 64, and the shift by 20 turns megabytes into
    // bytes: 64 becomes 67108864.
    static const size_t cap = [] {
        const char *mb = std::getenv("ASFKIT_FUZZ_ALLOC_MB");
        const long v = mb != nullptr ? std::strtol(mb, nullptr, 10) : 64;
        return static_cast<size_t>(v > 0 ? v : 64) << 20;
    }();
    asfkit::allocation_cap_begin(cap);
}

// Takes bytes from the end of the input backwards, so choices come from the tail while the file's
// header sits at the front. Once the input is used up it returns 0 for good, so a short input
// still gives defined, repeatable choices.
uint8_t Knobs::byte() {
    if (taken_ >= size_) return 0;
    return data_[size_ - 1 - taken_++];
}

// The first byte taken ends up highest: an input ending in 01 02 03 04 gives 0x04030201.
uint32_t Knobs::u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
}

uint64_t Knobs::u64() { return static_cast<uint64_t>(u32()) << 32 | u32(); }

// Does not return. The abort is what makes the fuzzer record the input as a crash.
void fail(const char *what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

// Reads every byte of the block, so that a memory checker can catch a length larger than the
// allocation. A length of 0 or less passes with any pointer, even null, so callers need no test of
// their own for empty blocks.
uint32_t touch(const void *p, int64_t n) {
    if (n <= 0) return 0;
    check(p != nullptr, "a block of positive length is null");
    // volatile: the fold must not be optimised away with the reads.
    volatile uint32_t sum = 0;
    const auto *b = static_cast<const uint8_t *>(p);
    for (int64_t i = 0; i < n; ++i) sum = sum + b[i];
    return sum;
}

namespace {
// The converter's latest result that has not yet been released. Only one is remembered, so each
// must be released before the next conversion.
char *g_converted = nullptr;
}

// The metadata converter handed to asf_create. The count is in bytes, and all of them are read
// before the library's own conversion runs.
char *convert(const void *utf16le, int count) {
    check(count > 0, "the converter was called for an empty string");
    touch(utf16le, count);
    g_converted = asf_utf16le_to_utf8(utf16le, count);
    return g_converted;
}

void release_converted(char *s) {
    // Compares pointers and not contents, so an empty string made by the converter is still freed.
    // Any other empty string, or null, is accepted and left alone.
    if (s != nullptr && s == g_converted) {
        std::free(s);
        g_converted = nullptr;
        return;
    }
    check(s == nullptr || s[0] == '\0', "a metadata string came from neither the converter nor the empty string");
}

// Opened once and shared for the life of the process; callers must not close it. It lets the
// printing code run without output.
FILE *null_sink() {
    static FILE *sink = std::fopen("/dev/null", "w");
    return sink;
}

namespace {

// Checks one metadata field through its three accessors, which must agree. The block is only read
// here, not freed; the UTF-8 string is given back through release_converted.
void check_meta(asf_context_t *ctx, void *(*raw)(asf_context_t *, int *), char *(*utf8)(asf_context_t *),
                int (*has)(asf_context_t *)) {
    // A negative start value that no accessor should report, so an output left unwritten shows up.
    // The same -7 serves the other lengths in these checks.
    int len = -7;
    void *block = raw(ctx, &len);
    check(len != -7, "a metadata accessor left the length unset");
    check(has(ctx) == (len > 0 ? 1 : 0), "asf_meta_has_* disagrees with the length");
    if (block != nullptr) {
        check(len > 0, "a metadata block with no positive length");
        touch(block, len);
    }
    release_converted(utf8(ctx));
}

void check_stream(asf_context_t *ctx, asf_stream_t *st) {
    check(asf_stream_id(st) == (st->flags & 0x7f), "asf_stream_id");
    int type = asf_stream_type(st);
    check(type >= 0 && type <= 2, "asf_stream_type out of range");
    // The results of these calls are not judged: they run so that a bad read or an overflow inside
    // them shows up.
    asf_stream_codec(st);
    asf_stream_bitrate(st);
    asf_stream_audio_channels(st);
    asf_stream_audio_bits(st);
    asf_stream_audio_samplerate(st);
    asf_stream_video_width(st);
    asf_stream_video_height(st);
    asf_stream_video_fps(st);
    asf_stream_mutex_index(st);
    asf_stream_buffer_size(st, ctx);
    int size = -7;
    void *info = asf_stream_decoderinfo(st, &size);
    if (info != nullptr) touch(info, size);
    if (st->info.codec.extradata != nullptr) touch(st->info.codec.extradata, st->info.codec.extradata_size);
    check(st->index != nullptr || st->index_count == 0, "index entries counted without an array");
    // Index entries are read as four bytes each.
    if (st->index != nullptr) touch(st->index, static_cast<int64_t>(st->index_count) * 4);
}

// The null test must precede strlen, which itself reads up to the terminator and so exposes a text
// without one.
void check_text(const char *s) {
    check(s != nullptr, "a header fact's text is null");
    touch(s, static_cast<int64_t>(std::strlen(s)));
}

// The facts of one stream: ranges the format allows, an extensible format
// only with the extra data that holds its fields.
void check_stream_facts(asf_context_t *ctx, asf_stream_t *st) {
    int number = asf_stream_id(st);
    check(asf_stream_average_bitrate(ctx, number) >= 0, "negative average bit rate");
    check(asf_stream_frame_duration(ctx, number) >= 0, "negative frame duration");
    check(asf_stream_frame_rate(ctx, number) >= 0.0, "negative frame rate");
    asf_guid_t sub;
    int extensible = asf_stream_wave_subformat(ctx, number, &sub);
    // The answer 0 or 1 governs the tests that follow: valid bits, a sub-format tag and a channel
    // mask may be non-zero only when it is 1. With 0, a valid bits value of 24 is a failure.
    check(extensible == 0 || extensible == 1, "asf_stream_wave_subformat out of range");
    int valid_bits = asf_stream_valid_bits(ctx, number);
    check(valid_bits >= 0 && valid_bits <= 0xFFFF && (valid_bits == 0 || extensible == 1), "valid bits");
    int tag = asf_stream_wave_subformat_tag(ctx, number);
    check(tag >= 0 && tag <= 0xFFFF && (tag == 0 || extensible == 1), "a sub-format tag without a sub-format");
    if (extensible == 0) check(asf_stream_channel_mask(ctx, number) == 0, "a channel mask without a sub-format");
    check_text(asf_stream_codec_name(ctx, number));
    check_text(asf_stream_channel_layout(ctx, number));
    // The record says what the single accessors say.
    int64_t pos = xmedia_io_seek(ctx->io, 0, SEEK_CUR);
    asf_stream_format_t f;
    check(asf_stream_format(ctx, number, &f) == 1, "asf_stream_format of a listed stream");
    check_text(f.language);
    // Pointer and size must agree: no data means null and 0, which touch then accepts.
    check((f.extradata != nullptr) == (f.extradata_size > 0), "format extradata and its size disagree");
    touch(f.extradata, f.extradata_size);
    // By number: the first record of that number (a header may repeat one).
    asf_stream_t *by_number = asf_stream_by_number(ctx, number);
    check(by_number != nullptr && f.extradata_size <= by_number->info.codec.extradata_size,
          "format extradata beyond the codec's");
    check(f.sub_format_tag == static_cast<uint32_t>(tag) && f.valid_bits == valid_bits, "format extensible fields");
    check(f.frame_duration == asf_stream_frame_duration(ctx, number), "format frame duration");
    check(f.max_object_size >= 0, "negative maximum object size");
    check(xmedia_io_seek(ctx->io, 0, SEEK_CUR) == pos, "asf_stream_format moved the stream");
}

// The times read from the data: a reader of their own, the caller's stream
// left where it stood.
void check_data_times(asf_context_t *ctx) {
    int64_t pos = xmedia_io_seek(ctx->io, 0, SEEK_CUR);
    check(asf_start_time(ctx) >= -1, "start time below -1");
    int64_t measured = asf_measured_duration(ctx);
    check(measured >= -1, "measured duration below -1");
    // Neither 0 nor 1, so a call that leaves the flag unwritten fails the test below. With 1, the
    // duration must equal the one measured just before.
    int was_measured = -1;
    int64_t play = asf_play_duration(ctx, &was_measured);
    check(was_measured == 0 || (was_measured == 1 && play == measured), "play duration marked measured");
    check(xmedia_io_seek(ctx->io, 0, SEEK_CUR) == pos, "reading the times moved the stream");
}

// The lists are read on first use through the context's stream, which
// must be left where it stood.
void check_lists(asf_context_t *ctx) {
    int64_t pos = xmedia_io_seek(ctx->io, 0, SEEK_CUR);
    int markers = asf_marker_count(ctx);
    check(markers >= -1, "marker count below -1");
    // The count itself is the first index past the end. When the count is -1, both lookups ask for
    // -1 and the loop below does not run.
    check(asf_marker_at(ctx, markers) == nullptr && asf_marker_at(ctx, -1) == nullptr, "a marker outside the list");
    check_text(asf_marker_list_name(ctx));
    for (int i = 0; i < markers; ++i) {
        const asf_marker_t *m = asf_marker_at(ctx, i);
        check(m != nullptr, "a marker inside the list is null");
        check_text(m->name);
    }
    int codecs = asf_codec_count(ctx);
    check(codecs >= -1, "codec count below -1");
    check(asf_codec_at(ctx, codecs) == nullptr && asf_codec_at(ctx, -1) == nullptr, "a codec entry outside the list");
    for (int i = 0; i < codecs; ++i) {
        const asf_codec_entry_t *e = asf_codec_at(ctx, i);
        check(e != nullptr, "a codec entry inside the list is null");
        check_text(e->name);
        check_text(e->description);
        check((e->info != nullptr) == (e->info_size > 0), "codec information and its size disagree");
        touch(e->info, e->info_size);
        // The two numberings are swapped: entry type 1 must give stream type 2, type 2 must give
        // 1, and any other type 0.
        check(e->stream_type == (e->type == 1 ? 2 : e->type == 2 ? 1 : 0), "codec entry stream type");
    }
    check(xmedia_io_seek(ctx->io, 0, SEEK_CUR) == pos, "reading the lists moved the stream");
}

}  // namespace

// Expects a context whose header has been parsed, as both fuzz targets ensure. Accessors with a
// stated range are checked, the others are merely called. The data times come last, after the
// header facts and every stream.
void check_context(asf_context_t *ctx) {
    asf_file_size(ctx);
    asf_creation_date(ctx);
    asf_creation_time_unix(ctx);
    // Bit 1 of the file's flags, value 2, is the seekable flag.
    check(asf_is_seekable(ctx) == ((ctx->flags & 2u) ? 1 : 0), "asf_is_seekable");
    check(asf_max_bitrate(ctx) >= 0, "negative maximum bit rate");
    check_lists(ctx);
    asf_is_streaming(ctx);
    asf_is_broadcast(ctx);
    asf_preroll(ctx);
    asf_duration(ctx);
    asf_max_packet_size(ctx);
    asf_has_playready(ctx);
    asf_dataobject_offset(ctx);
    asf_indexobject_offset(ctx);
    asf_indexobject_count(ctx);
    check_meta(ctx, asf_meta_title, asf_meta_title_utf8, asf_meta_has_title);
    check_meta(ctx, asf_meta_author, asf_meta_author_utf8, asf_meta_has_author);
    check_meta(ctx, asf_meta_copyright, asf_meta_copyright_utf8, asf_meta_has_copyright);
    check_meta(ctx, asf_meta_description, asf_meta_description_utf8, asf_meta_has_description);
    int count = asf_stream_count(ctx);
    check(count >= 0, "negative stream count");
    check(asf_stream(ctx, -1) == nullptr, "asf_stream(-1)");
    // For an empty list this asks for index 0, which must be null as well.
    check(asf_stream(ctx, count) == nullptr, "asf_stream past the list");
    for (int i = 0; i < count; ++i) {
        asf_stream_t *st = asf_stream(ctx, i);
        check(st != nullptr, "asf_stream inside the list is null");
        check_stream(ctx, st);
        check_stream_facts(ctx, st);
    }
    check_data_times(ctx);
}

// Needs a packet the caller alone holds, and changes it: duration, end and first-frame marks are
// overwritten by the round trips. Anything a caller wants from those fields must be read
// beforehand.
void check_packet(asf_context_t *ctx, xmedia_packet_t *pkt) {
    check(pkt->refcount == 1, "a delivered packet is shared");
    int size = -7;
    uint8_t *data = asf_packet_data(pkt, &size);
    check(size >= 0, "negative packet size");
    touch(data, size);
    asf_stream_t *st = asf_stream_from_packet(pkt);
    bool listed = false;
    // Looks for the packet's stream by address in the context's list, before st is read for its
    // type below. A pointer to a stream outside the list is thus reported as such.
    for (asf_stream_t *s = ctx->streams; s != nullptr; s = s->next) listed = listed || s == st;
    check(listed, "a packet's stream is not one of the context's");
    asf_packet_pos(pkt);
    asf_packet_pts(pkt, ctx);
    check(asf_packet_dts(pkt, ctx) == -1, "a delivered packet has a dts");
    int key = asf_packet_has_key(pkt);
    check(key == 0 || key == 1, "key flag out of range");
    check(asf_packet_stream_type(pkt) == asf_stream_type(st), "asf_packet_stream_type");
    // The setter's result is passed straight to the getter, so this also checks that it returns
    // the packet.
    check(asf_packet_duration(asf_packet_set_duration(pkt, 40)) == 40, "duration round trip");
    check(asf_packet_eot(asf_packet_set_eot(pkt, 1)) == 1, "eot round trip");
    check(asf_packet_firstframe(asf_packet_set_firstframe(pkt, 1)) == 1, "firstframe round trip");
    if (pkt->ext_data != nullptr) touch(pkt->ext_data, pkt->ext_size);
    // Runs from one row before the table to one past its end, so both out-of-range rows are tried
    // along with each valid one.
    for (int row = -1; row <= ASF_GUID_COUNT; ++row) {
        uint8_t out[255];
        int len = -7;
        int found = asf_packet_get_extention_system(pkt, ctx, row, out, &len);
        check(found == 0 || found == 1, "extension lookup result");
        if (found == 1) {
            // The length must fit the 255-byte buffer above and cannot exceed the packet's own
            // extension data.
            check(len >= 0 && len <= 255 && len <= pkt->ext_size, "extension length");
            touch(out, len);
        } else {
            // The call must write 0 itself when nothing is found; the -7 set above would fail
            // here.
            check(len == 0, "extension length set without a find");
        }
    }
}

// Reads until asf_parse returns 1 and gives the number of packets delivered. Results 0 and 2 both
// continue, with or without a packet, so max_calls is what bounds a reader that makes no progress.
size_t parse_to_end(asf_context_t *ctx, size_t max_calls) {
    size_t delivered = 0;
    for (size_t calls = 0;; ++calls) {
        // Tested before the call, so exactly max_calls calls are allowed.
        check(calls < max_calls, "asf_parse keeps going without consuming the data");
        xmedia_packet_t *pkt = nullptr;
        int r = asf_parse(ctx, &pkt);
        check(r >= 0 && r <= 2, "asf_parse result out of range");
        if (pkt != nullptr) {
            check(r == 0, "a packet delivered with a non-zero result");
            check_packet(ctx, pkt);
            // A result of 0 means no reference is left; anything else would mean the library still
            // holds a packet it handed out.
            check(asf_packet_unref(pkt) == 0, "the caller's reference was not the last");
            ++delivered;
        }
        if (r == 1) return delivered;
    }
}

// Makes at most the given number of calls, not packets: a call may deliver none. Ending early at
// the end of the data is not a failure, so it can follow any seek.
void parse_some(asf_context_t *ctx, int calls) {
    for (int i = 0; i < calls; ++i) {
        xmedia_packet_t *pkt = nullptr;
        int r = asf_parse(ctx, &pkt);
        check(r >= 0 && r <= 2, "asf_parse result out of range");
        if (pkt != nullptr) {
            check_packet(ctx, pkt);
            asf_packet_unref(pkt);
        }
        if (r == 1) return;
    }
}

}  // namespace fuzz
