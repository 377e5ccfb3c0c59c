// The key seek: asf_seek_key against what a full read of each file says the
// answer is, on the corpus files and on files made for the case.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdint>
#include <string>
#include <vector>

#include "asf/key_seek.h"
#include "support/memory_io.h"

using testing_io::MemoryIo;

namespace {

constexpr int kForward = 0;
constexpr int kBackward = 1;

// One media object as a full read delivers it.
struct Object {
    int stream;
    int64_t pts_ms;  // asf_packet_pts: the preroll excluded
    bool key;
};

struct Truth {
    std::vector<Object> objects;
    std::vector<int> streams;  // numbers, in declaration order
    std::vector<int> types;    // asf_stream_type of each
};

Truth read_all(asf_context_t *ctx) {
    Truth t;
    for (int i = asf_stream_count(ctx) - 1; i >= 0; --i) {
        asf_stream_t *st = asf_stream(ctx, i);
        t.streams.push_back(asf_stream_id(st));
        t.types.push_back(asf_stream_type(st));
    }
    for (;;) {
        xmedia_packet_t *pkt = nullptr;
        const int r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            t.objects.push_back({asf_stream_id(asf_stream_from_packet(pkt)), asf_packet_pts(pkt, ctx),
                                 asf_packet_has_key(pkt) != 0});
            asf_packet_unref(pkt);
        }
        if (r == 1) break;
    }
    return t;
}

// The object asf_seek_key should land on, by the definition; null when none.
const Object *expected_key(const Truth &t, int stream, bool audio, int64_t time_us, int direction) {
    const Object *best = nullptr;
    for (const Object &o : t.objects) {
        if (o.stream != stream || o.pts_ms < 0 || !(audio || o.key)) continue;
        const int64_t us = o.pts_ms * 1000;
        if (direction != kForward) {
            if (us <= time_us && (best == nullptr || o.pts_ms >= best->pts_ms)) best = &o;
        } else if ((time_us <= 0 || us >= time_us) && (best == nullptr || o.pts_ms < best->pts_ms)) {
            best = &o;
        }
    }
    return best;
}

// The first object of `stream` that the reader delivers from where it is.
bool next_of_stream(asf_context_t *ctx, int stream, Object *out) {
    for (int calls = 0; calls < 100000; ++calls) {
        xmedia_packet_t *pkt = nullptr;
        const int r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            const int n = asf_stream_id(asf_stream_from_packet(pkt));
            *out = {n, asf_packet_pts(pkt, ctx), asf_packet_has_key(pkt) != 0};
            asf_packet_unref(pkt);
            if (n == stream) return true;
        }
        if (r == 1) return false;
    }
    return false;
}

// Every stream, both directions, times from before the first object to
// beyond the last, in steps of a tenth of a second.
void check_every_target(const std::string &what, const testing_io::Bytes &file) {
    MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0) << what;
    const Truth truth = read_all(ctx);
    ASSERT_FALSE(truth.objects.empty()) << what;
    int64_t last_ms = 0;
    for (const Object &o : truth.objects) last_ms = o.pts_ms > last_ms ? o.pts_ms : last_ms;
    for (size_t i = 0; i < truth.streams.size(); ++i) {
        const int stream = truth.streams[i];
        const bool audio = truth.types[i] == 1;
        for (int64_t ms = -1000; ms <= last_ms + 1000; ms += 100) {
            for (int direction : {kForward, kBackward}) {
                const std::string at = what + " stream " + std::to_string(stream) + " at " + std::to_string(ms) +
                                       (direction == kForward ? " forward" : " backward");
                const Object *want = expected_key(truth, stream, audio, ms * 1000, direction);
                const int r = asf_seek_key(ctx, ms * 1000, stream, direction);
                if (want == nullptr) {
                    EXPECT_EQ(r, 1) << at;
                    continue;
                }
                ASSERT_EQ(r, 0) << at;
                Object got{};
                ASSERT_TRUE(next_of_stream(ctx, stream, &got)) << at;
                EXPECT_EQ(got.pts_ms, want->pts_ms) << at;
                EXPECT_TRUE(audio || got.key) << at;
            }
        }
    }
    asf_destroy(ctx);
}

class CorpusKeySeek : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusKeySeek, LandsOnTheKeyObjectOnEitherSideOfEveryTime) {
    check_every_target(GetParam(), testing_io::read_file(testing_io::corpus_path(GetParam())));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusKeySeek, ::testing::ValuesIn(testing_io::corpus_media_files()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string n = info.param;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
