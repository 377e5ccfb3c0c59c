/*
 * Lays out rows for the terminal and makes control characters in their values visible. print_row
 * passes each value through escape_controls; labels are printed unchanged.
 */
#include "text_output.h"

#include <cstdio>

namespace cli {

namespace {
constexpr int kLabelWidth = 14;
}

std::string escape_controls(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    char hex[8];
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            // Doubling the backslash keeps a literal \n in the text distinct from an escaped line
            // feed.
            out += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F in UTF-8: C2 80 to C2 9F (CSI is U+009B).
            std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            out += hex;
            // The second byte of the pair is already written out.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void print_row(const std::string &label, const std::string &value) {
    if (value.empty()) {
        std::printf("%s\n", label.c_str());
    } else {
        // The width is a minimum: a label of 14 characters or more is not cut, and its value
        // follows without a gap.
        std::printf("%-*s%s\n", kLabelWidth, label.c_str(), escape_controls(value).c_str());
    }
}

}  // namespace cli
