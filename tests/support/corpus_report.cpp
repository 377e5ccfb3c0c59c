/*
 * Turns the state of a parsed context, and the objects read from it, into text lines that can be
 * compared with expected ones. header_lines joins the file, stream and metadata lines, while
 * demux_lines drives asf_parse and so moves the reader forward. Output that the library only
 * prints is caught in a temporary file and then parsed back into lines. Nearly every line passes
 * through format(), so the field order and number formats in its strings are part of the
 * comparison.
 */
#include "support/corpus_report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <unistd.h>

namespace corpus_report {

namespace {

// Declared apart from the definition because GCC does not accept the attribute on a function
// definition. It lets the compiler check the arguments against the format string.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
    // vsnprintf cuts the result at 511 characters plus the NUL, so text of unknown length is
    // better appended outside.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

const char *type_name(int type) { return type == 1 ? "audio" : type == 2 ? "video" : "other"; }

std::string stream_line(asf_stream_t *st, asf_context_t *ctx) {
    const xmedia_codec_t &c = st->info.codec;
    // A FourCC prints as its 32-bit word, a WAVE format tag as 16 bits.
    std::string tag = c.type == 2 ? format("0x%08x", c.codec_tag) : format("0x%04x", c.codec_tag);
    // The size comes back through the out parameter; the return value is not used.
    int decoder_info_size = 0;
    asf_stream_decoderinfo(st, &decoder_info_size);
    return format(
        "stream id=%d type=%s codec=%d tag=%s channels=%d rate=%d bits=%d block_align=%d bitrate=%d width=%d "
        "height=%d extradata=%d decoderinfo=%d mutex=%d bufsize=%d",
        asf_stream_id(st), type_name(asf_stream_type(st)), asf_stream_codec(st), tag.c_str(),
        asf_stream_audio_channels(st), asf_stream_audio_samplerate(st), asf_stream_audio_bits(st), c.block_align,
        asf_stream_bitrate(st), asf_stream_video_width(st), asf_stream_video_height(st), c.extradata_size,
        decoder_info_size, asf_stream_mutex_index(st), asf_stream_buffer_size(st, ctx));
}

// The accessors for one metadata string, kept in a table so that meta_lines handles all four
// strings alike. The order of kMeta is the order of the output lines.
struct MetaAccess {
    const char *name;
    void *(*raw)(asf_context_t *, int *);
    int (*has)(asf_context_t *);
    char *(*utf8)(asf_context_t *);
};

constexpr MetaAccess kMeta[] = {
    {"title", asf_meta_title, asf_meta_has_title, asf_meta_title_utf8},
    {"author", asf_meta_author, asf_meta_has_author, asf_meta_author_utf8},
    {"copyright", asf_meta_copyright, asf_meta_has_copyright, asf_meta_copyright_utf8},
    {"description", asf_meta_description, asf_meta_has_description, asf_meta_description_utf8},
};

}  // namespace

std::string header_line(int result) { return format("header result=%d", result); }

std::string file_line(asf_context_t *ctx) {
    int64_t data_offset = asf_dataobject_offset(ctx);
    int64_t index_offset = asf_indexobject_offset(ctx);
    int packet_size = asf_max_packet_size(ctx);
    // The division drops a partial packet at the end: a data offset of 5000, an index offset of
    // 37000 and a packet size of 3200 give 10. A packet size of zero reports 0 packets and avoids
    // dividing by zero.
    int64_t packets = packet_size > 0 ? (index_offset - data_offset) / packet_size : 0;
    return format("file preroll=%d duration=%" PRId64 " max_packet_size=%d broadcast=%d playready=%d streams=%d "
                  "data_offset=%" PRId64 " index_offset=%" PRId64 " packets=%" PRId64,
                  asf_preroll(ctx), asf_duration(ctx), packet_size, asf_is_broadcast(ctx), asf_has_playready(ctx),
                  asf_stream_count(ctx), data_offset, index_offset, packets);
}

std::vector<std::string> stream_lines(asf_context_t *ctx) {
    std::vector<asf_stream_t *> streams;
    // The list ends at the first null stream, so the lines do not depend on asf_stream_count,
    // which file_line reports separately.
    for (int i = 0; asf_stream(ctx, i) != nullptr; ++i) streams.push_back(asf_stream(ctx, i));
    // The stable sort keeps streams with the same number in the context's order, so the output
    // stays repeatable.
    std::stable_sort(streams.begin(), streams.end(),
                     [](asf_stream_t *a, asf_stream_t *b) { return asf_stream_id(a) < asf_stream_id(b); });
    std::vector<std::string> out;
    for (asf_stream_t *st : streams) out.push_back(stream_line(st, ctx));
    return out;
}

std::string escape_text(const char *utf8) {
    std::string out;
    for (const char *p = utf8; p != nullptr && *p != '\0'; ++p) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative, pass the test for
        // control characters and be escaped. As unsigned values they are copied unchanged, while a
        // newline becomes \x0a.
        auto c = static_cast<unsigned char>(*p);
        if (c == '\\') out += "\\\\";
        else if (c < 0x20 || c == 0x7f) out += format("\\x%02x", c);
        else out += static_cast<char>(c);
    }
    return out;
}

std::vector<std::string> meta_lines(asf_context_t *ctx) {
    std::vector<std::string> out;
    for (const MetaAccess &m : kMeta) {
        int len = 0;
        m.raw(ctx, &len);
        int has = m.has(ctx);
        char *text = m.utf8(ctx);
        // Absent strings come back as the library's shared empty string,
        // converted ones as the converter's malloc block.
        bool converted = has != 0 && ctx->utf8_convert != nullptr;
        // The text is appended after format() so that its buffer limit cannot shorten it, and
        // copied before a converted block is freed.
        out.push_back(format("meta %s len=%d has=%d text=", m.name, len, has) + escape_text(text));
        if (converted) std::free(text);
    }
    return out;
}

std::vector<std::string> header_lines(asf_context_t *ctx) {
    std::vector<std::string> out{file_line(ctx)};
    for (const std::string &l : stream_lines(ctx)) out.push_back(l);
    for (const std::string &l : meta_lines(ctx)) out.push_back(l);
    return out;
}

// Works bit by bit, lowest bit first. The term 0u - (crc & 1u) is all ones when the low bit is set
// and zero otherwise, so the polynomial is applied without a branch. Empty input gives 0 and never
// reads data.
uint32_t crc32(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string capture_output(FILE *stream, const std::function<void()> &fn) {
    // Text already buffered must go to the real destination now, or it would turn up in the
    // capture.
    std::fflush(stream);
    FILE *tmp = std::tmpfile();
    if (tmp == nullptr) std::abort();
    const int fd = fileno(stream);
    int saved = dup(fd);
    // Replacing the descriptor itself catches output written through the FILE and output written
    // straight to the descriptor.
    dup2(fileno(tmp), fd);
    fn();
    // Flush before the old descriptor returns, otherwise the last buffered text would miss the
    // temporary file.
    std::fflush(stream);
    dup2(saved, fd);
    close(saved);
    std::rewind(tmp);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
    std::fclose(tmp);
    return out;
}

std::string capture_stdout(const std::function<void()> &fn) { return capture_output(stdout, fn); }

std::vector<std::string> trailer_lines(const std::string &captured) {
    std::vector<std::string> out;
    std::istringstream in(captured);
    std::string word;
    long long size = 0;
    // Reads pairs of a word and a number, and stops at the first pair that does not fit.
    // "object_size 56" gives "trailer object_size=56"; pairs with another word are skipped.
    while (in >> word >> size)
        if (word == "object_size") out.push_back(format("trailer object_size=%lld", size));
    return out;
}

std::string packet_line(xmedia_packet_t *pkt, asf_context_t *ctx) {
    int size = 0;
    uint8_t *data = asf_packet_data(pkt, &size);
    return format("packet %d %" PRId64 " %d %d %08x", asf_stream_id(asf_stream_from_packet(pkt)),
                  asf_packet_pts(pkt, ctx), size, asf_packet_has_key(pkt),
                  crc32(data, static_cast<size_t>(size)));
}

std::vector<std::string> ext_lines(xmedia_packet_t *pkt, asf_context_t *ctx) {
    std::vector<std::string> out;
    // The loop depends on the extension rows having consecutive values from the first name to the
    // last. A row gives a line only when the call returns 1.
    for (int row = ASF_Payload_Extension_System_Timecode; row <= ASF_Payload_Extension_System_Encryption_Sample_ID;
         ++row) {
        uint8_t buf[255];
        int len = 0;
        if (asf_packet_get_extention_system(pkt, ctx, row, buf, &len) == 1)
            out.push_back(format("ext %d %d %08x", row, len, crc32(buf, static_cast<size_t>(len))));
    }
    return out;
}

// The packet and the result are handled separately: an object that arrives together with result 1
// or 2 is still reported. Result 2 is counted and the loop goes on, result 1 ends it, and
// max_calls bounds a reader that never returns 1.
std::vector<std::string> demux_lines(asf_context_t *ctx, long max_calls) {
    std::vector<std::string> out;
    int result = 0;
    int packets = 0;
    int errors = 0;
    for (long calls = 0; calls < max_calls; ++calls) {
        xmedia_packet_t *pkt = nullptr;
        result = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            ++packets;
            out.push_back(packet_line(pkt, ctx));
            for (const std::string &l : ext_lines(pkt, ctx)) out.push_back(l);
            // Released only after both kinds of line have been built from it.
            asf_packet_unref(pkt);
        }
        if (result == 2) ++errors;
        if (result == 1) break;
    }
    out.push_back(format("end result=%d packets=%d errors=%d", result, packets, errors));
    return out;
}

// asf_printindex writes only to a FILE, so its text is read back from a temporary one. The count
// it printed and the count from asf_indexobject_count are both reported, which makes a
// disagreement visible.
std::string index_line(asf_context_t *ctx) {
    FILE *tmp = std::tmpfile();
    if (tmp == nullptr) std::abort();
    asf_printindex(ctx, tmp);
    std::rewind(tmp);
    int printed = 0;
    std::string packets;
    char line[256];
    const int64_t data_offset = asf_dataobject_offset(ctx);
    const int packet_size = asf_max_packet_size(ctx);
    while (std::fgets(line, sizeof line, tmp) != nullptr) {
        int n = 0;
        int entry = 0;
        long long offset = 0;
        if (std::sscanf(line, "Index count: %d", &n) == 1) {
            printed = n;
        } else if (std::sscanf(line, "%d(msec) - offset (%lld)", &entry, &offset) == 2) {
            // Turns a byte offset into a packet number: with data at 5000 and packets of 3200
            // bytes, offset 11400 is packet 2.
            long long packet = packet_size > 0 ? (offset - data_offset) / packet_size : 0;
            packets += (packets.empty() ? "" : ",") + std::to_string(packet);
        }
    }
    std::fclose(tmp);
    return format("index count=%d printed=%d packets=%s", asf_indexobject_count(ctx), printed,
                  packets.empty() ? "-" : packets.c_str());
}

}  // namespace corpus_report
