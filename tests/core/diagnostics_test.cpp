// Diagnostic lines: by default on the standard streams, after
// asf_set_diagnostics to the caller's function or nowhere, per context.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <string>
#include <vector>

#include "support/asf_writer.h"
#include "support/corpus_report.h"
#include "support/packet_writer.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "support/streams.h"

using fixture::Bytes;

namespace {

// A header with one audio stream, 100 bytes of data, then two objects behind
// the Data Object: the full parse has two object_size lines to tell.
Bytes file_with_trailer() {
    fixture::FileProps fp;
    fp.max_packet_size = 100;
    fp.data_packets = 1;
    fixture::SimpleIndex index;
    index.packets = {0, 0, 1};
    return fixture::demux_file({fixture::file_properties(fp), fixture::audio_stream(1)}, {Bytes(100, 0)},
                               {fixture::object(ASF_Index_Object, Bytes(10, 0)), fixture::simple_index(index)});
}

Bytes index_block() {
    fixture::SimpleIndex index;
    index.packets = {3, 4};
    return fixture::simple_index(index);
}

struct Collected {
    std::vector<std::string> lines;
};

void collect(void *user, const char *line) { static_cast<Collected *>(user)->lines.push_back(line); }

// One context over the file, with what the full parse and an index block
// printed on each standard stream.
struct Printed {
    std::string out;
    std::string err;
};

enum class Route { kDefault, kCollect, kDrop };

Printed parse_and_set_index(const Bytes &file, Route route, Collected *into) {
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    if (route == Route::kCollect) asf_set_diagnostics(ctx, collect, into);
    if (route == Route::kDrop) asf_set_diagnostics(ctx, nullptr, nullptr);
    Printed r;
    r.err = corpus_report::capture_output(stderr, [&] {
        r.out = corpus_report::capture_stdout([&] {
            EXPECT_EQ(asf_parseheader(ctx), 0);
            fixture::push_stream(ctx, 2, 2);  // a video stream without an index takes the block
            Bytes block = index_block();
            asf_set_index(ctx, block.data(), static_cast<int>(block.size()));
        });
    });
    asf_destroy(ctx);
    return r;
}

const char *const kObjectSizes = "object_size 134\nobject_size 208\n";

TEST(Diagnostics, WhereTheLinesGo) {
    struct Case {
        const char *name;
        Route route;
        const char *out;
        const char *err;
        std::vector<std::string> collected;
    };
    const Case cases[] = {
        {"default: the standard streams", Route::kDefault, kObjectSizes, "Index Count: 2\n", {}},
        {"a function: every line, no line end", Route::kCollect, "", "",
         {"object_size 134", "object_size 208", "Index Count: 2"}},
        {"a null function: nowhere", Route::kDrop, "", "", {}},
    };
    const Bytes file = file_with_trailer();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Collected got;
        Printed r = parse_and_set_index(file, c.route, &got);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(got.lines, c.collected);
    }
}

TEST(Diagnostics, TheChoiceBelongsToOneContextAndCanChange) {
    const Bytes file = file_with_trailer();
    testing_io::MemoryIo routed_mem(file);
    testing_io::MemoryIo plain_mem(file);
    asf_context_t *routed = asf_create(routed_mem.io(), nullptr);
    asf_context_t *plain = asf_create(plain_mem.io(), nullptr);
    Collected got;
    asf_set_diagnostics(routed, collect, &got);
    std::string out = corpus_report::capture_stdout([&] {
        EXPECT_EQ(asf_parseheader(routed), 0);
        EXPECT_EQ(asf_parseheader(plain), 0);
    });
    EXPECT_EQ(out, kObjectSizes);  // the plain context's lines only
    EXPECT_EQ(got.lines, (std::vector<std::string>{"object_size 134", "object_size 208"}));
    // Dropped from now on.
    asf_set_diagnostics(routed, nullptr, nullptr);
    fixture::push_stream(routed, 2, 2);
    Bytes block = index_block();
    std::string err = corpus_report::capture_output(stderr, [&] {
        asf_set_index(routed, block.data(), static_cast<int>(block.size()));
    });
    EXPECT_EQ(err, "");
    EXPECT_EQ(got.lines.size(), 2u);
    asf_destroy(routed);
    asf_destroy(plain);
}

}  // namespace
