// A streaming JSON writer: values go straight to the output as they come,
// so a listing of a large file needs no memory for the whole document.
// Indented two spaces per level, or all on one line (JSON Lines); strings
// are UTF-8 with the characters JSON requires escaped.
#ifndef ASFKIT_CLI_JSON_H
#define ASFKIT_CLI_JSON_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace cli {

class Json {
public:
    explicit Json(std::FILE *out, bool one_line = false) : out_(out), one_line_(one_line) {}
    ~Json();  // ends the document with a newline

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    // The key of the next value inside an object.
    Json &key(const char *name);

    void value(int64_t v);
    void value_unsigned(uint64_t v);  // a QWORD beyond int64_t
    void value(const std::string &v);
    void value(const char *v);
    void value(bool v);
    // A finite number with up to 6 significant digits (frame rates).
    void value(double v);
    void null();

    // key(name) followed by the value.
    template <typename T>
    void field(const char *name, const T &v) {
        key(name);
        value(v);
    }
    void field(const char *name, int v) { field(name, static_cast<int64_t>(v)); }
    void field(const char *name, uint32_t v) { field(name, static_cast<int64_t>(v)); }

private:
    void before_value();
    void newline();
    void write_string(const std::string &s);

    std::FILE *out_;
    bool one_line_;
    std::vector<bool> first_;  // per open container: no element written yet
    bool after_key_ = false;
};

}  // namespace cli

#endif
