/*
 * Writes JSON straight to a stdio stream, remembering only one flag per open container. Keys,
 * values and opening brackets all pass through before_value, which places commas and line breaks.
 * Each end call must match an earlier begin, and each key must be followed by one value.
 */
#include "json.h"

#include <asfkit/asf.h>

#include <cinttypes>
#include <cmath>


namespace cli {

Json::~Json() { std::fputc('\n', out_); }

void Json::newline() {
    if (one_line_) return;
    std::fputc('\n', out_);
    for (size_t i = 0; i < first_.size(); ++i) std::fputs("  ", out_);
}

void Json::before_value() {
    // The key has already taken the comma and the line break for this pair, so its value follows
    // on the same line.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (first_.empty()) return;
    if (!first_.back()) std::fputc(',', out_);
    first_.back() = false;
    newline();
}

Json &Json::key(const char *name) {
    before_value();
    write_string(name);
    std::fputs(one_line_ ? ":" : ": ", out_);
    after_key_ = true;
    return *this;
}

void Json::begin_object() {
    before_value();
    std::fputc('{', out_);
    first_.push_back(true);
}

void Json::end_object() {
    bool empty = first_.back();
    first_.pop_back();
    // The pop comes first, so the bracket is indented at the parent's level; an empty object
    // closes as {} without a line break.
    if (!empty) newline();
    std::fputc('}', out_);
}

void Json::begin_array() {
    before_value();
    std::fputc('[', out_);
    first_.push_back(true);
}

void Json::end_array() {
    bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    std::fputc(']', out_);
}

void Json::value(int64_t v) {
    before_value();
    std::fprintf(out_, "%" PRId64, v);
}

void Json::value_unsigned(uint64_t v) {
    before_value();
    std::fprintf(out_, "%" PRIu64, v);
}

void Json::value(const std::string &v) {
    before_value();
    write_string(v);
}

// Without this overload a string literal would convert to bool and print true.
void Json::value(const char *v) { value(std::string(v)); }

void Json::value(bool v) {
    before_value();
    std::fputs(v ? "true" : "false", out_);
}

void Json::value(double v) {
    before_value();
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(v)) {
        std::fputs("null", out_);
        return;
    }
    std::fprintf(out_, "%.6g", v);
}

void Json::null() {
    before_value();
    std::fputs("null", out_);
}

void Json::write_string(const std::string &s) {
    std::fputc('"', out_);
    for (size_t i = 0; i < s.size();) {
        uint32_t cp;
        // A malformed sequence becomes one replacement character, so the output stays valid UTF-8.
        size_t len = asf_utf8_next(s.data() + i, s.size() - i, &cp);
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (cp == ASF_NOT_UTF8) {
            std::fputs("\\ufffd", out_);
        } else if (len > 1) {
            std::fwrite(s.data() + i, 1, len, out_);
        } else if (c == '"') {
            std::fputs("\\\"", out_);
        } else if (c == '\\') {
            std::fputs("\\\\", out_);
        } else if (c == '\n') {
            std::fputs("\\n", out_);
        } else if (c == '\t') {
            // JSON demands this escape only below 0x20; 0x7f gets it as well.
            std::fputs("\\t", out_);
        } else if (c < 0x20 || c == 0x7f) {
            std::fprintf(out_, "\\u%04x", c);
        } else {
            std::fputc(c, out_);
        }
        i += len;
    }
    std::fputc('"', out_);
}

}  // namespace cli
