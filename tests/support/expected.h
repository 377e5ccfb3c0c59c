// Loads the NAME.expected and NAME.index files kept next to the corpus
// copies: comment lines dropped, the rest grouped by their first word.
#ifndef ASFKIT_TESTS_EXPECTED_H
#define ASFKIT_TESTS_EXPECTED_H

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace testing_io {

struct Expected {
    std::vector<std::string> lines;                       // every non-comment line, in order
    std::vector<std::string> of(const std::string &kind) const;  // lines starting with "kind "
    // Lines of any of these kinds, in file order.
    std::vector<std::string> of_kinds(std::initializer_list<const char *> kinds) const;
    // The value of key=value on the first line of that kind ("" when absent).
    std::string field(const std::string &kind, const std::string &key) const;
};

Expected load_expected(const std::string &corpus_name);         // NAME.expected
bool has_index_file(const std::string &corpus_name);
Expected load_index_file(const std::string &corpus_name);       // NAME.index

// "a=1 b=2" -> {a:1, b:2}; positional words are keyed by their position.
std::map<std::string, std::string> split_fields(const std::string &line);

}  // namespace testing_io

#endif
