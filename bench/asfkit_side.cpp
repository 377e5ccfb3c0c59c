// asfkit's side of the benchmark: the public API only, as any caller uses it.
#include <asfkit/asf.h>
#include <asfkit/asf_tags.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench.h"

namespace bench {

namespace {

// One of the byte streams, closed with its own close function.
class OpenStream {
public:
    // A Memory stream opened without bytes leaves io_ null, as does an open that returns null;
    // Context then holds no context and the callers report failure. The memory stream is given a
    // pointer into mem's bytes, so mem has to stay in place while the stream is open.
    OpenStream(const std::string &path, Stream s, const FileBytes *mem, int flags = O_RDONLY) : stream_(s) {
        switch (s) {
        case Stream::Posix:
            io_ = asf_posix_io_open(path.c_str(), flags);
            break;
        case Stream::File:
            io_ = asf_file_io_open(path.c_str(), flags);
            break;
        case Stream::Memory:
            if (mem != nullptr) io_ = asf_memory_io_open(mem->bytes.data(), static_cast<int64_t>(mem->bytes.size()));
            break;
        }
    }
    ~OpenStream() {
        if (io_ == nullptr) return;
        switch (stream_) {
        case Stream::Posix:
            asf_posix_io_close(io_);
            break;
        case Stream::File:
            asf_file_io_close(io_);
            break;
        case Stream::Memory:
            asf_memory_io_close(io_);
            break;
        }
    }
    OpenStream(const OpenStream &) = delete;
    OpenStream &operator=(const OpenStream &) = delete;
    xmedia_io_t *io() const { return io_; }

private:
    Stream stream_;
    xmedia_io_t *io_ = nullptr;
};

// Declared after the OpenStream it reads through wherever both exist, so it is destroyed first and
// asf_destroy runs while the stream is still open.
class Context {
public:
    explicit Context(xmedia_io_t *io) : ctx_(io == nullptr ? nullptr : asf_create(io, nullptr)) {}
    ~Context() { asf_destroy(ctx_); }
    Context(const Context &) = delete;
    Context &operator=(const Context &) = delete;
    asf_context_t *get() const { return ctx_; }

private:
    asf_context_t *ctx_;
};

// The full header parse; its object_size lines are dropped.
bool parse_header(asf_context_t *ctx) {
    if (ctx == nullptr) return false;
    asf_set_diagnostics(ctx, nullptr, nullptr);
    return asf_parseheader(ctx) == 0;
}

// Reads objects until one of `stream` (any for null) arrives or the data
// ends.
bool next_object(asf_context_t *ctx, const asf_stream_t *stream, int64_t *pts_us) {
    // Return codes other than 1 do not stop the loop, and a call may give no packet at all.
    // Skipped objects also write *pts_us, so its value counts only when the result is true.
    for (;;) {
        xmedia_packet_t *pkt = nullptr;
        const int r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            const bool wanted = stream == nullptr || pkt->stream == stream;
            *pts_us = pkt->pts;
            // The stream comparison and the pts are taken before this, as the packet must not be
            // touched once its reference is dropped.
            asf_packet_unref(pkt);
            if (wanted) return true;
        }
        // Tested after the packet, so an object delivered together with the end code is not lost.
        if (r == 1) return false;
    }
}

// The stream the precise seek takes for stream 0: the first video stream
// declared, else the first audio stream. The list holds the last declared
// first.
const asf_stream_t *default_stream(asf_context_t *ctx) {
    // Type 2 is tried over the whole list before type 1. With audio, video A and video B declared
    // in that order, B is at index 0, A at 1 and the audio at 2; counting down passes the audio
    // and returns A.
    for (int type : {2, 1}) {
        for (int i = asf_stream_count(ctx) - 1; i >= 0; --i) {
            asf_stream_t *st = asf_stream(ctx, i);
            if (asf_stream_type(st) == type) return st;
        }
    }
    return nullptr;
}

class AsfSeeker final : public Seeker {
public:
    // mem_ is loaded inside stream_'s initializer, and ctx_ takes the io that stream_ opened, so
    // the three members must keep their declaration order. A failed load passes null on and ends
    // with ok_ false.
    AsfSeeker(const std::string &path, Stream s, AsfSeekKind kind, Direction d)
        : mem_(), stream_(path, s, s == Stream::Memory && mem_.load(path) ? &mem_ : nullptr),
          ctx_(stream_.io()), kind_(kind), backward_(d == Direction::Backward) {
        ok_ = parse_header(ctx_.get());
        if (!ok_) return;
        // Milliseconds to microseconds, the unit of pts: a preroll of 3000 becomes 3,000,000.
        preroll_us_ = static_cast<int64_t>(asf_preroll(ctx_.get())) * 1000;
        // A player has read the start before it seeks; the Simple Index
        // serves once a video object has been read.
        int64_t pts = 0;
        // Stops as soon as the context has a video stream set; a file without video reads up to 64
        // objects, or to its end if that comes sooner.
        for (int i = 0; i < 64 && ctx_.get()->video_stream == nullptr; ++i) {
            if (!next_object(ctx_.get(), nullptr, &pts)) break;
        }
        key_stream_ = default_stream(ctx_.get());
    }
    bool ok() const override { return ok_; }
    Landing seek(int64_t target_us) override {
        Landing out;
        // asf_seek: the pts scale (preroll included), and the next object of
        // any stream is the one it found. The precise seek: the
        // asf_packet_pts scale, and the key object is the next one of its
        // stream.
        const bool coarse = kind_ == AsfSeekKind::Coarse;
        // With a 3 s preroll and a target of 10 s, the coarse seek is asked for 13,000,000 and the
        // precise one for 10,000,000.
        const int r = coarse ? asf_seek(ctx_.get(), target_us + preroll_us_, 1)
                             : asf_seek_key(ctx_.get(), target_us, 0, backward_ ? 1 : 0);
        int64_t pts = 0;
        // A failed seek, or data that ends before a wanted object, returns the Landing with found
        // still false.
        if (r == 0 && next_object(ctx_.get(), coarse ? nullptr : key_stream_, &pts)) {
            out.found = true;
            // Packet times include the preroll for either kind of seek, so it comes off here to
            // match the scale of target_us.
            out.time_us = pts - preroll_us_;
        }
        return out;
    }

private:
    FileBytes mem_;
    OpenStream stream_;
    Context ctx_;
    AsfSeekKind kind_;
    bool backward_;
    bool ok_ = false;
    int64_t preroll_us_ = 0;
    const asf_stream_t *key_stream_ = nullptr;
};

}  // namespace

const char *stream_name(Stream s) {
    switch (s) {
    case Stream::Posix:
        return "posix";
    case Stream::File:
        return "buffered";
    case Stream::Memory:
        return "memory";
    }
    return "?";
}

Demuxed asfkit_demux(const std::string &path, Stream s, const FileBytes *mem, int64_t limit) {
    Demuxed out;
    OpenStream stream(path, s, mem);
    Context ctx(stream.io());
    if (!parse_header(ctx.get())) return out;
    // A limit of 0 skips the loop and still returns ok with zero counts, which leaves the cost of
    // the open and header parse alone.
    while (limit < 0 || out.packets < limit) {
        xmedia_packet_t *pkt = nullptr;
        const int r = asf_parse(ctx.get(), &pkt);
        if (pkt != nullptr) {
            ++out.packets;
            out.bytes += pkt->size;
            asf_packet_unref(pkt);
        }
        if (r == 1) break;
    }
    out.ok = true;
    return out;
}

int64_t asfkit_header(const std::string &path, Stream s, const FileBytes *mem) {
    OpenStream stream(path, s, mem);
    Context ctx(stream.io());
    if (ctx.get() == nullptr) return -1;
    int64_t data_size = 0;
    if (asf_parseheader_only(ctx.get(), &data_size) != 0) return -1;
    return asf_indexobject_offset(ctx.get());
}

bool asfkit_set_title(const std::string &path, const std::string &title) {
    // Title, author, copyright, description, rating: lengths in bytes of
    // UTF-16LE with the terminating zero, then the strings.
    const std::string strings[5] = {title, "asfkit", "", "", ""};
    std::vector<uint8_t> body;
    auto le16 = [&](size_t v) {
        body.push_back(static_cast<uint8_t>(v));
        body.push_back(static_cast<uint8_t>(v >> 8));
    };
    // An empty string is declared as 0 bytes and the next loop writes nothing for it, not even a
    // terminator; the two loops must agree on this. For the title "Hi" the lengths are 6, 14, 0,
    // 0, 0 and the body is 10 + 20 = 30 bytes. Each length must fit in 16 bits.
    for (const std::string &s : strings) le16(s.empty() ? 0 : 2 * (s.size() + 1));
    for (const std::string &s : strings) {
        if (s.empty()) continue;
        // The cast to unsigned char keeps a byte above 0x7F from being sign-extended into the high
        // half of the code unit.
        for (char c : s) le16(static_cast<unsigned char>(c));
        le16(0);
    }
    OpenStream stream(path, Stream::File, nullptr, O_RDWR);
    Context ctx(stream.io());
    if (ctx.get() == nullptr) return false;
    return asf_set_header_object(ctx.get(), ASF_Content_Description_Object, body.data(),
                                 static_cast<int>(body.size())) == ASF_EDIT_OK;
}

// The pointer is non-null even when the file cannot be opened or parsed, so callers have to check
// ok() before seeking.
std::unique_ptr<Seeker> asfkit_seeker(const std::string &path, Stream s, AsfSeekKind kind, Direction d) {
    return std::make_unique<AsfSeeker>(path, s, kind, d);
}

int64_t asfkit_duration(const std::string &path) {
    OpenStream stream(path, Stream::Posix, nullptr);
    Context ctx(stream.io());
    if (!parse_header(ctx.get())) return -1;
    const int64_t d = asf_duration(ctx.get());  // milliseconds, the preroll excluded
    // A duration of zero or less is reported as unknown, like a header that does not parse.
    return d > 0 ? d * 1000 : -1;
}

namespace {

void put_le(uint8_t *p, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Goes from the highest byte down, so the bytes 10 27 (hex) give 0x2710, or 10000.
uint64_t get_le(const uint8_t *p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

bool make_live_copy(const std::string &src, const std::string &dst) {
    static const uint8_t kFileProperties[16] = {0xa1, 0xdc, 0xab, 0x8c, 0x47, 0xa9, 0xcf, 0x11,
                                                0x8e, 0xe4, 0x00, 0xc0, 0x0c, 0x20, 0x53, 0x65};
    if (!copy_file(src, dst, false)) return false;
    int fd = ::open(dst.c_str(), O_RDWR);
    if (fd < 0) return false;
    std::vector<uint8_t> head(1 << 16);
    // The read must fill all 64 KiB, so a source shorter than that is refused.
    bool ok = ::pread(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size());
    const uint64_t header_size = ok ? get_le(head.data() + 16, 8) : 0;
    // The Data Object's fixed 50 bytes directly follow the header and are patched in the same
    // buffer, so both must fit in it.
    ok = ok && header_size + 50 <= head.size();
    size_t fp = 0;
    // A byte-by-byte search for the GUID, starting behind the Header Object's 30 fixed bytes; the
    // bound keeps the whole 104-byte File Properties Object inside the header. As no match can be
    // at 0, fp == 0 means not found.
    for (size_t at = 30; ok && at + 104 <= header_size; ++at) {
        if (std::memcmp(head.data() + at, kFileProperties, 16) == 0) {
            fp = at;
            break;
        }
    }
    ok = ok && fp != 0;
    if (ok) {
        uint8_t *p = head.data() + fp;
        // Must be read before the Data Object's size is overwritten with 50 below, since the
        // truncation needs the real end of the data.
        const uint64_t data_end = header_size + get_le(head.data() + header_size + 16, 8);
        put_le(p + 40, 0, 8);                                   // File Size
        put_le(p + 56, 0, 8);                                   // Data Packets Count
        // The preroll is in milliseconds and the duration in 100 ns units, hence the 10000: 3000
        // becomes 30,000,000.
        put_le(p + 64, get_le(p + 80, 8) * 10000, 8);           // Play Duration: the preroll alone
        put_le(p + 72, 0, 8);                                   // Send Duration
        // Sets bit 0 and clears bit 1, leaving the other flags alone: 2 becomes 1.
        put_le(p + 88, (get_le(p + 88, 4) | 1) & ~2u, 4);       // broadcast, not seekable
        put_le(head.data() + header_size + 16, 50, 8);          // Data Object size
        put_le(head.data() + header_size + 40, 0, 8);           // Total Data Packets
        // Only the header and the Data Object's fixed part are written back; the packets stay as
        // copied. A failure here returns false but leaves dst on disk.
        ok = ::pwrite(fd, head.data(), header_size + 50, 0) == static_cast<ssize_t>(header_size + 50) &&
             ::ftruncate(fd, static_cast<off_t>(data_end)) == 0;
    }
    ::close(fd);
    return ok;
}

bool asfkit_set_title_fd(const std::string &path, const std::string &journal, const std::string &title) {
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    int result = 0;
    asf_tag_editor_t *ed = asf_tag_editor_open_fd(fd, journal.c_str(), &result);
    bool ok = ed != nullptr;
    if (ok) {
        asf_tag_t tag = {};
        tag.name = "Title";
        tag.type = ASF_TAG_UNICODE;
        tag.text = title.c_str();
        // The commit runs only if the title was accepted. tag.text points into title, which
        // outlives both calls.
        ok = asf_tag_editor_set_meaning(ed, ASF_MEANING_TITLE, &tag) == ASF_TAGS_OK &&
             asf_tag_editor_commit(ed, nullptr, nullptr) == ASF_TAGS_OK;
        // Closed on success and failure alike, and before the descriptor it was opened on.
        asf_tag_editor_close(ed);
    }
    close(fd);
    return ok;
}

}  // namespace bench
