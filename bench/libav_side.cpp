// libavformat's side: its own demuxer through avformat_open_input and
// av_read_frame, as a player built on it reads, in two set-ups: the usual one
// (the format probed, the parsers on, logging off by level), and the leanest a
// player that knows the container would ask for (the format named, no
// parsers, no filling in of missing timestamps, a log callback that drops
// every line: the demuxer still calls av_log per packet at the quiet level).
// Built only when pkg-config found libavformat at configure time
// (ASFKIT_BENCH_LIBAV); otherwise every function says it is not there.
#include <cstdarg>

#include "bench.h"

#ifdef ASFKIT_BENCH_LIBAV
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
}
#endif

namespace bench {

#ifdef ASFKIT_BENCH_LIBAV

namespace {

void drop_log_line(void *, int, const char *, va_list) {}

// Opened input, closed at scope exit; libavformat's own warnings stay off
// the table. The log callback is process-wide: each open sets the one of its
// set-up (the sides run one at a time).
class Input {
public:
    explicit Input(const std::string &path, Setup setup = Setup::Usual) {
        av_log_set_level(AV_LOG_QUIET);
        const AVInputFormat *format = nullptr;
        if (setup == Setup::Lean) {
            av_log_set_callback(drop_log_line);
            format = av_find_input_format("asf");
            fmt_ = avformat_alloc_context();
            if (fmt_ == nullptr || format == nullptr) {
                avformat_free_context(fmt_);
                fmt_ = nullptr;
                return;
            }
            fmt_->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
        } else {
            av_log_set_callback(av_log_default_callback);
        }
        // On failure avformat_open_input frees a context given to it.
        if (avformat_open_input(&fmt_, path.c_str(), format, nullptr) != 0) fmt_ = nullptr;
    }
    ~Input() {
        if (fmt_ != nullptr) avformat_close_input(&fmt_);
    }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    AVFormatContext *get() const { return fmt_; }

private:
    AVFormatContext *fmt_ = nullptr;
};

class LibavSeeker final : public Seeker {
public:
    LibavSeeker(const std::string &path, Direction d)
        : input_(path), pkt_(av_packet_alloc()), flags_(d == Direction::Backward ? AVSEEK_FLAG_BACKWARD : 0) {
        if (input_.get() == nullptr || pkt_ == nullptr) return;
        // Read the start first, as a player does before seeking.
        for (int i = 0; i < 64 && av_read_frame(input_.get(), pkt_) == 0; ++i) av_packet_unref(pkt_);
        stream_ = av_find_default_stream_index(input_.get());
        ok_ = stream_ >= 0;
    }
    ~LibavSeeker() override { av_packet_free(&pkt_); }
    bool ok() const override { return ok_; }
    Landing seek(int64_t target_us) override {
        Landing out;
        // stream -1: the default stream, the one found above.
        if (av_seek_frame(input_.get(), -1, target_us, flags_) < 0) return out;
        for (;;) {
            if (av_read_frame(input_.get(), pkt_) != 0) return out;
            if (pkt_->stream_index == stream_) break;
            av_packet_unref(pkt_);
        }
        const int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
        if (ts != AV_NOPTS_VALUE) {
            const AVStream *st = input_.get()->streams[pkt_->stream_index];
            out.found = true;
            out.time_us = av_rescale_q(ts, st->time_base, AVRational{1, 1000000});
        }
        av_packet_unref(pkt_);
        return out;
    }

private:
    Input input_;
    AVPacket *pkt_;
    int flags_;
    int stream_ = -1;
    bool ok_ = false;
};

}  // namespace

bool libav_available() { return true; }

Demuxed libav_demux(const std::string &path, Setup setup, int64_t limit) {
    Demuxed out;
    Input input(path, setup);
    AVPacket *pkt = av_packet_alloc();
    if (input.get() == nullptr || pkt == nullptr) {
        av_packet_free(&pkt);
        return out;
    }
    while ((limit < 0 || out.packets < limit) && av_read_frame(input.get(), pkt) == 0) {
        ++out.packets;
        out.bytes += pkt->size;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    out.ok = true;
    return out;
}

bool libav_header(const std::string &path, Setup setup) {
    Input input(path, setup);
    return input.get() != nullptr;
}

std::unique_ptr<Seeker> libav_seeker(const std::string &path, Direction d) {
    return std::make_unique<LibavSeeker>(path, d);
}

int64_t libav_duration(const std::string &path) {
    Input input(path);
    if (input.get() == nullptr || input.get()->duration == AV_NOPTS_VALUE) return -1;
    return input.get()->duration;
}

#else

bool libav_available() { return false; }
Demuxed libav_demux(const std::string &, Setup, int64_t) { return {}; }
bool libav_header(const std::string &, Setup) { return false; }
std::unique_ptr<Seeker> libav_seeker(const std::string &, Direction) { return nullptr; }
int64_t libav_duration(const std::string &) { return -1; }

#endif

}  // namespace bench
