// Every corpus file demultiplexed through the full header parse and the
// asf_parse loop, against the trailer, packet, ext, end and index lines of
// its NAME.expected, over every byte stream of the library.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <string>
#include <vector>

#include "support/corpus_report.h"
#include "support/corpus_tests.h"
#include "support/expected.h"
#include "support/memory_io.h"

namespace {

using testing_io::CorpusFile;
using testing_io::expect_lines;

class CorpusDemux : public ::testing::TestWithParam<testing_io::BackendAndFile> {
protected:
    testing_io::Backend backend() const { return std::get<0>(GetParam()); }
    const std::string &file() const { return std::get<1>(GetParam()); }
};

TEST_P(CorpusDemux, DeliversExpectedObjectsTrailerAndIndex) {
    const std::string name = file();
    testing_io::Expected expected = testing_io::load_expected(name);
    CorpusFile f(name, backend());
    ASSERT_NE(f.io, nullptr);
    int result = -1;
    std::string printed = corpus_report::capture_stdout([&] { result = asf_parseheader(f.ctx); });
    ASSERT_EQ(corpus_report::header_line(result), expected.of("header").at(0));
    EXPECT_EQ(xmedia_io_seek(f.io, 0, SEEK_CUR), asf_dataobject_offset(f.ctx));
    expect_lines(corpus_report::trailer_lines(printed), expected.of("trailer"), name + " trailer");
    expect_lines(corpus_report::demux_lines(f.ctx), expected.of_kinds({"packet", "ext", "end"}), name + " packets");
    EXPECT_EQ(corpus_report::index_line(f.ctx), expected.of("index").at(0)) << name;
}

// The short road (no walk behind the data) leaves the reader exactly as the
// full parse does: same packet budget, same objects. A broadcast file's
// Data Packets Count of 0 must set no budget here too.
TEST_P(CorpusDemux, HeaderWalkAloneReadsTheSameObjects) {
    const std::string name = file();
    testing_io::Expected expected = testing_io::load_expected(name);
    CorpusFile f(name, backend());
    ASSERT_NE(f.io, nullptr);
    int64_t data_size = 0;
    ASSERT_EQ(asf_parseheader_only(f.ctx, &data_size), 0);
    expect_lines(corpus_report::demux_lines(f.ctx), expected.of_kinds({"packet", "ext", "end"}), name + " packets");
}

// The Simple Index that the full parse attaches is the file's own, entry for
// entry, as NAME.index lists it; a file without one gets none.
TEST_P(CorpusDemux, AttachesTheSimpleIndexOfItsIndexFile) {
    const std::string name = file();
    CorpusFile f(name, backend());
    ASSERT_NE(f.io, nullptr);
    int result = -1;
    corpus_report::capture_stdout([&] { result = asf_parseheader(f.ctx); });
    ASSERT_EQ(result, 0);
    std::vector<const asf_stream_t *> indexed;
    for (const asf_stream_t *st = f.ctx->streams; st != nullptr; st = st->next)
        if (st->index != nullptr) indexed.push_back(st);
    if (!testing_io::has_index_file(name)) {
        EXPECT_TRUE(indexed.empty()) << name;
        return;
    }
    const testing_io::Expected index = testing_io::load_index_file(name);
    ASSERT_EQ(indexed.size(), index.of("simple_index").size()) << name;
    const asf_stream_t *st = indexed.at(0);
    EXPECT_EQ(std::to_string(st->index_interval), index.field("simple_index", "interval")) << name;
    EXPECT_EQ(std::to_string(st->index_count), index.field("simple_index", "count")) << name;
    std::string packets = "packets";
    for (uint32_t i = 0; i < st->index_count; ++i) packets += " " + std::to_string(st->index[i]);
    EXPECT_EQ(packets, index.of("packets").at(0)) << name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDemux, testing_io::every_backend_and_corpus_file(),
                         testing_io::BackendAndFileName());

}  // namespace
