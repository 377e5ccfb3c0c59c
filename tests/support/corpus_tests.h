// What the corpus suites share: the corpus file opened with a context over
// it, the comparison of reported lines with expected ones, and the test
// name of a corpus file.
#ifndef ASFKIT_TESTS_CORPUS_TESTS_H
#define ASFKIT_TESTS_CORPUS_TESTS_H

#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/backends.h"

namespace testing_io {

// A copy in tests/corpus opened read-only through a backend (the POSIX one
// unless told), and a context over it with the library's converter; both
// released with it. io (and so ctx) is null when the file cannot be opened.
struct CorpusFile {
    explicit CorpusFile(const std::string &name, Backend backend = Backend::Posix);
    ~CorpusFile();
    CorpusFile(const CorpusFile &) = delete;
    CorpusFile &operator=(const CorpusFile &) = delete;

    Stream stream;
    xmedia_io_t *io;
    asf_context_t *ctx;
};


// Fails the test at the first line that differs, then on a differing count.
void expect_lines(const std::vector<std::string> &got, const std::vector<std::string> &want,
                  const std::string &what);

// gtest's name for a corpus file parameter: the file name with every
// character but letters and digits as '_'.
std::string test_name_of(const std::string &file);
struct CorpusTestName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo &info) const {
        return test_name_of(info.param);
    }
};

// A corpus suite over every backend: the parameter is (backend, file name).
using BackendAndFile = std::tuple<Backend, std::string>;
::testing::internal::ParamGenerator<BackendAndFile> every_backend_and_corpus_file();
struct BackendAndFileName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo &info) const {
        return std::string(backend_name(std::get<0>(info.param))) + "_" + test_name_of(std::get<1>(info.param));
    }
};

}  // namespace testing_io

#endif
