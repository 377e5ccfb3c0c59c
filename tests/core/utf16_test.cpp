// The UTF-16LE to UTF-8 converter handed to asf_create.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Feeds byte vectors to the converter and compares the UTF-8 it returns. The helper copies the
// result up to its first NUL and frees it; a null return fails the check but yields "<null>", so
// later cases still run.
std::string convert(const std::vector<uint8_t> &in) {
    char *s = asf_utf16le_to_utf8(in.data(), static_cast<int>(in.size()));
    EXPECT_NE(s, nullptr);
    std::string r = s != nullptr ? s : "<null>";
    std::free(s);
    return r;
}

// Bytes are little-endian: 3C D8 B5 DF reads as 0xD83C, 0xDFB5, giving 0x10000 + (0x3C << 10) +
// 0x3B5 = 0x1F3B5. An unpaired surrogate becomes U+FFFD (EF BF BD).
TEST(Utf16ToUtf8, Cases) {
    struct {
        const char *name;
        std::vector<uint8_t> in;
        std::string out;
    } cases[] = {
        {"empty", {}, ""},
        {"ascii", {'A', 0, 'b', 0}, "Ab"},
        {"two-byte", {0xEF, 0x00}, "\xC3\xAF"},            // ï
        {"three-byte", {0xE5, 0x65}, "\xE6\x97\xA5"},       // 日
        {"surrogate pair", {0x3C, 0xD8, 0xB5, 0xDF}, "\xF0\x9F\x8E\xB5"},  // U+1F3B5
        {"lone high surrogate", {0x3C, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},
        {"high surrogate at the end", {'a', 0, 0x3C, 0xD8}, "a\xEF\xBF\xBD"},
        {"lone low surrogate", {0xB5, 0xDF}, "\xEF\xBF\xBD"},
        {"odd trailing byte ignored", {'a', 0, 'b'}, "a"},
        {"embedded NUL ends the C string", {'a', 0, 0, 0, 'b', 0}, "a"},
    };
    for (auto &c : cases) EXPECT_EQ(convert(c.in), c.out) << c.name;
}

TEST(Utf16ToUtf8, NullOrNegativeGiveEmptyString) {
    char *s = asf_utf16le_to_utf8(nullptr, 10);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    std::free(s);
    // The pointer is valid here, so the negative length alone must give the empty string.
    s = asf_utf16le_to_utf8("ab", -4);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "");
    std::free(s);
}

}  // namespace
