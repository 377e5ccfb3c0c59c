/*
 * Opens corpus files for parameterised tests, pairs every backend with every corpus file, and
 * compares reported lines with expected ones.
 */
#include "support/corpus_tests.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>

#include "support/memory_io.h"

namespace testing_io {

CorpusFile::CorpusFile(const std::string &name, Backend backend)
    : stream(backend, corpus_path(name)), io(stream.io()), ctx(io != nullptr ? asf_create(io, asf_utf16le_to_utf8) : nullptr) {}

// The context goes first; the stream it reads from is closed afterwards, when the members are
// destroyed.
CorpusFile::~CorpusFile() { asf_destroy(ctx); }

::testing::internal::ParamGenerator<BackendAndFile> every_backend_and_corpus_file() {
    return ::testing::Combine(::testing::ValuesIn(all_backends()), ::testing::ValuesIn(corpus_media_files()));
}

void expect_lines(const std::vector<std::string> &got, const std::vector<std::string> &want,
                  const std::string &what) {
    // The shared lines are compared before the counts, so a missing line shows up as the first
    // mismatch and not just as a different total.
    const size_t n = std::min(got.size(), want.size());
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(got[i], want[i]) << what << " line " << i;
    ASSERT_EQ(got.size(), want.size()) << what;
}

std::string test_name_of(const std::string &file) {
    std::string n = file;
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

}  // namespace testing_io
