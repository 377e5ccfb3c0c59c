/*
 * Reads line-based text files into Expected and answers queries by a line's first word. load()
 * drops empty lines and those starting with '#', and throws when the file cannot be opened, so
 * has_index_file is the check to make before loading an optional index.
 */
#include "support/expected.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/memory_io.h"

namespace testing_io {

namespace {

Expected load(const std::string &path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    Expected e;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        e.lines.push_back(line);
    }
    return e;
}

bool is_kind(const std::string &line, const std::string &kind) {
    // The space is part of the match, so "packet" does not select a line starting with "packets",
    // nor a line holding the bare word.
    return line.compare(0, kind.size() + 1, kind + " ") == 0;
}

}  // namespace

std::vector<std::string> Expected::of(const std::string &kind) const { return of_kinds({kind.c_str()}); }

std::vector<std::string> Expected::of_kinds(std::initializer_list<const char *> kinds) const {
    std::vector<std::string> out;
    for (const std::string &l : lines)
        if (std::any_of(kinds.begin(), kinds.end(), [&](const char *k) { return is_kind(l, k); })) out.push_back(l);
    return out;
}

std::string Expected::field(const std::string &kind, const std::string &key) const {
    for (const std::string &l : of(kind)) {
        auto f = split_fields(l);
        auto it = f.find(key);
        // The first line of the kind decides, even when a later one has the key.
        return it != f.end() ? it->second : "";
    }
    return "";
}

std::map<std::string, std::string> split_fields(const std::string &line) {
    std::map<std::string, std::string> out;
    std::istringstream words(line);
    std::string w;
    // The position counts key=value words too: "packet 3 key=1 9" gives 0:packet, 1:3, key:1 and
    // 3:9. A repeated key keeps its last value.
    for (int i = 0; words >> w; ++i) {
        size_t eq = w.find('=');
        if (eq == std::string::npos) out[std::to_string(i)] = w;
        else out[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return out;
}

Expected load_expected(const std::string &name) { return load(corpus_path(name + ".expected")); }

bool has_index_file(const std::string &name) { return static_cast<bool>(std::ifstream(corpus_path(name + ".index"))); }

Expected load_index_file(const std::string &name) { return load(corpus_path(name + ".index")); }

}  // namespace testing_io
