// Every corpus file's header, as the library reports it, against the lines
// of its NAME.expected.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <string>

#include "support/corpus_report.h"
#include "support/corpus_tests.h"
#include "support/expected.h"
#include "support/memory_io.h"

namespace {

// Over every byte stream of the library.
class CorpusHeader : public ::testing::TestWithParam<testing_io::BackendAndFile> {};

TEST_P(CorpusHeader, HeaderLinesEqualExpected) {
    const std::string name = std::get<1>(GetParam());
    testing_io::Expected expected = testing_io::load_expected(name);
    testing_io::CorpusFile f(name, std::get<0>(GetParam()));
    ASSERT_NE(f.io, nullptr);
    int64_t data_size = 0;
    int result = asf_parseheader_only(f.ctx, &data_size);
    ASSERT_EQ(corpus_report::header_line(result), expected.of("header").at(0));
    EXPECT_EQ(data_size, f.ctx->data_size);
    // Left at the first data packet.
    EXPECT_EQ(xmedia_io_seek(f.io, 0, SEEK_CUR), asf_dataobject_offset(f.ctx));
    testing_io::expect_lines(corpus_report::header_lines(f.ctx), expected.of_kinds({"file", "stream", "meta"}), name);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusHeader, testing_io::every_backend_and_corpus_file(),
                         testing_io::BackendAndFileName());

}  // namespace
