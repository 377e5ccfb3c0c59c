// Every corpus file demultiplexed through the full header parse and the
// asf_parse loop, against the trailer, packet, ext, end and index lines of
// its NAME.expected.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/corpus_report.h"
#include "support/expected.h"
#include "support/memory_io.h"

namespace {

class CorpusDemux : public ::testing::TestWithParam<std::string> {};

std::vector<std::string> expected_of(const testing_io::Expected &e, std::initializer_list<const char *> kinds) {
    std::vector<std::string> out;
    for (const std::string &l : e.lines)
        for (const char *k : kinds)
            if (l.compare(0, std::string(k).size() + 1, std::string(k) + " ") == 0) out.push_back(l);
    return out;
}

void expect_lines(const std::vector<std::string> &got, const std::vector<std::string> &want, const std::string &what) {
    size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], want[i]) << what << " line " << i;
    ASSERT_EQ(got.size(), want.size()) << what;
}

TEST_P(CorpusDemux, DeliversExpectedObjectsTrailerAndIndex) {
    const std::string name = GetParam();
    testing_io::Expected expected = testing_io::load_expected(name);
    xmedia_io_t *io = asf_posix_io_open(testing_io::corpus_path(name).c_str(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    asf_context_t *ctx = asf_create(io, asf_utf16le_to_utf8);
    int result = -1;
    std::string printed = corpus_report::capture_stdout([&] { result = asf_parseheader(ctx); });
    ASSERT_EQ(corpus_report::header_line(result), expected.of("header").at(0));
    EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), asf_dataobject_offset(ctx));
    expect_lines(corpus_report::trailer_lines(printed), expected.of("trailer"), name + " trailer");
    expect_lines(corpus_report::demux_lines(ctx), expected_of(expected, {"packet", "ext", "end"}), name + " packets");
    EXPECT_EQ(corpus_report::index_line(ctx), expected.of("index").at(0)) << name;
    asf_destroy(ctx);
    asf_posix_io_close(io);
}

// The short road (no walk behind the data) leaves the reader exactly as the
// full parse does: same packet budget, same objects. A broadcast file's
// Data Packets Count of 0 must set no budget here too.
TEST_P(CorpusDemux, HeaderWalkAloneReadsTheSameObjects) {
    const std::string name = GetParam();
    testing_io::Expected expected = testing_io::load_expected(name);
    xmedia_io_t *io = asf_posix_io_open(testing_io::corpus_path(name).c_str(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    asf_context_t *ctx = asf_create(io, asf_utf16le_to_utf8);
    int64_t data_size = 0;
    ASSERT_EQ(asf_parseheader_only(ctx, &data_size), 0);
    expect_lines(corpus_report::demux_lines(ctx), expected_of(expected, {"packet", "ext", "end"}), name + " packets");
    asf_destroy(ctx);
    asf_posix_io_close(io);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDemux, ::testing::ValuesIn(testing_io::corpus_media_files()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             std::string n = info.param;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
