// The library's UTF-8 / UTF-16LE codec: the converter handed to asf_create
// and the strict UTF-8 decoder the editor, the tool and Java share.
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

// One table for the decoder and the encoder built on it: what each sequence
// decodes to (its length, or malformed), and the UTF-16LE the strict encoder
// gives for the whole text (none when it refuses it).
TEST(Utf8Codec, DecodesAndEncodesStrictly) {
    struct {
        const char *name;
        std::string in;
        uint32_t first;      // the first sequence's code point
        size_t first_length;
        std::vector<uint8_t> utf16;  // empty with `refused`
        bool refused;
    } cases[] = {
        {"ascii", "Ab", 'A', 1, {'A', 0, 'b', 0}, false},
        {"two-byte", "\xC3\xAF", 0xEF, 2, {0xEF, 0x00}, false},
        {"three-byte", "\xE6\x97\xA5", 0x65E5, 3, {0xE5, 0x65}, false},
        {"four-byte to a pair", "\xF0\x9F\x8E\xB5", 0x1F3B5, 4, {0x3C, 0xD8, 0xB5, 0xDF}, false},
        {"highest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4, {0xFF, 0xDB, 0xFF, 0xDF}, false},
        {"overlong two-byte", "\xC0\xAF", ASF_NOT_UTF8, 1, {}, true},
        {"overlong three-byte", "\xE0\x80\xAF", ASF_NOT_UTF8, 1, {}, true},
        {"encoded surrogate", "\xED\xA0\x80", ASF_NOT_UTF8, 1, {}, true},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", ASF_NOT_UTF8, 1, {}, true},
        {"stray continuation", "\x80" "a", ASF_NOT_UTF8, 1, {}, true},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", ASF_NOT_UTF8, 1, {}, true},
        {"cut by the end", "a\xE6\x97", 'a', 1, {}, true},
        {"continuation missing", "\xE6" "AB", ASF_NOT_UTF8, 1, {}, true},
    };
    for (auto &c : cases) {
        uint32_t cp = 0;
        EXPECT_EQ(asf_utf8_next(c.in.data(), c.in.size(), &cp), c.first_length) << c.name;
        EXPECT_EQ(cp, c.first) << c.name;
        std::vector<uint8_t> out(2 * c.in.size());
        size_t bytes = 99;
        int rc = asf_utf8_to_utf16le(c.in.data(), c.in.size(), out.data(), &bytes);
        EXPECT_EQ(rc, c.refused ? -1 : 0) << c.name;
        if (!c.refused) {
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + bytes), c.utf16) << c.name;
        }
    }
    uint32_t cp = 0;
    EXPECT_EQ(asf_utf8_next("", 0, &cp), 0u);
    EXPECT_EQ(cp, ASF_NOT_UTF8);
    size_t bytes = 99;
    EXPECT_EQ(asf_utf8_to_utf16le(nullptr, 0, nullptr, &bytes), 0);
    EXPECT_EQ(bytes, 0u);
}

}  // namespace
