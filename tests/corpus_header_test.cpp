// Every corpus file's header, as the library reports it, against the lines
// of its NAME.expected.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <fcntl.h>

#include <string>
#include <vector>

#include "support/corpus_report.h"
#include "support/expected.h"
#include "support/memory_io.h"

namespace {

// Runs once per corpus media file, named by the parameter: parses the header alone, then compares
// the library's report as text with the stored lines.
class CorpusHeader : public ::testing::TestWithParam<std::string> {};

// Grouped by kind, not in stored order, so the report must also give file lines first, then
// stream, then meta.
std::vector<std::string> expected_header_lines(const testing_io::Expected &e) {
    std::vector<std::string> out;
    for (const char *kind : {"file", "stream", "meta"})
        for (const std::string &l : e.of(kind)) out.push_back(l);
    return out;
}

TEST_P(CorpusHeader, HeaderLinesEqualExpected) {
    const std::string name = GetParam();
    testing_io::Expected expected = testing_io::load_expected(name);
    xmedia_io_t *io = asf_posix_io_open(testing_io::corpus_path(name).c_str(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    asf_context_t *ctx = asf_create(io, asf_utf16le_to_utf8);
    int64_t data_size = 0;
    int result = asf_parseheader_only(ctx, &data_size);
    // Checked first, since the later comparisons mean little if the parse ended differently than
    // expected.
    ASSERT_EQ(corpus_report::header_line(result), expected.of("header").at(0));
    // The size handed back and the one kept in the context must agree.
    EXPECT_EQ(data_size, ctx->data_size);
    // Left at the first data packet.
    EXPECT_EQ(xmedia_io_seek(io, 0, SEEK_CUR), asf_dataobject_offset(ctx));
    std::vector<std::string> got = corpus_report::header_lines(ctx);
    std::vector<std::string> want = expected_header_lines(expected);
    // Equal counts keep got[i] in range below.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << name;
    // The context goes before the stream it was created on.
    asf_destroy(ctx);
    asf_posix_io_close(io);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusHeader, ::testing::ValuesIn(testing_io::corpus_media_files()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "a-b.wma" becomes "a_b_wma"; files differing only in punctuation
                             // would clash.
                             std::string n = info.param;
                             for (char &c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
