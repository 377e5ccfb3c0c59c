// The GUID table against the text forms of its rows, and the object probes.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <cstring>
#include <string>
#include <vector>

#include "asf/guids.h"
#include "support/asf_writer.h"
#include "support/memory_io.h"

using fixture::Bytes;
using fixture::Writer;
using testing_io::MemoryIo;

namespace {

// Checks the library's GUID table and the functions that read GUIDs from a stream. The expected
// rows are held as text, text_to_file_bytes turns each into the sixteen bytes a file holds, and
// table_bytes fetches the library's bytes for the comparison. One test pins that conversion to
// hand-written bytes, so the table check does not rest on the helper alone. The probe tests then
// run the public calls over small in-memory files and watch the result, the stored size and the
// stream position. Several probes move the stream on, so the order of calls within a test matters.
struct GuidRow {
    // Index into asfkit::asf_guids, written out instead of taken from the position in kRows. The
    // row count check covers the whole table only while each number appears once.
    int row;
    const char *name;
    // Exactly 36 characters with hyphens at 8, 13, 18 and 23. The conversion reads fixed offsets,
    // so braces or spaces would shift every byte.
    const char *text;
};

// Typed from the text forms: Data1-Data2-Data3 most significant digit first,
// then the eight Data4 bytes in file order.
const GuidRow kRows[] = {
    {0, "ASF_Unknown", "00000000-0000-0000-0000-000000000000"},
    {1, "ASF_Header_Object", "75B22630-668E-11CF-A6D9-00AA0062CE6C"},
    {2, "ASF_Data_Object", "75B22636-668E-11CF-A6D9-00AA0062CE6C"},
    {3, "ASF_Simple_Index_Object", "33000890-E5B1-11CF-89F4-00A0C90349CB"},
    {4, "ASF_Index_Object", "D6E229D3-35DA-11D1-9034-00A0C90349BE"},
    {5, "ASF_Media_Object_Index_Object", "FEB103F8-12AD-4C64-840F-2A1D2F7AD48C"},
    {6, "ASF_Timecode_Index_Object", "3CB73FD0-0C4A-4803-953D-EDF7B6228F0C"},
    {7, "ASF_File_Properties_Object", "8CABDCA1-A947-11CF-8EE4-00C00C205365"},
    {8, "ASF_Stream_Properties_Object", "B7DC0791-A9B7-11CF-8EE6-00C00C205365"},
    {9, "ASF_Header_Extension_Object", "5FBF03B5-A92E-11CF-8EE3-00C00C205365"},
    {10, "ASF_Codec_List_Object", "86D15240-311D-11D0-A3A4-00A0C90348F6"},
    {11, "ASF_Script_Command_Object", "1EFB1A30-0B62-11D0-A39B-00A0C90348F6"},
    {12, "ASF_Marker_Object", "F487CD01-A951-11CF-8EE6-00C00C205365"},
    {13, "ASF_Bitrate_Mutual_Exclusion_Object", "D6E229DC-35DA-11D1-9034-00A0C90349BE"},
    {14, "ASF_Error_Correction_Object", "75B22635-668E-11CF-A6D9-00AA0062CE6C"},
    {15, "ASF_Content_Description_Object", "75B22633-668E-11CF-A6D9-00AA0062CE6C"},
    {16, "ASF_Extended_Content_Description_Object", "D2D0A440-E307-11D2-97F0-00A0C95EA850"},
    {17, "ASF_Content_Branding_Object", "2211B3FA-BD23-11D2-B4B7-00A0C955FC6E"},
    {18, "ASF_Stream_Bitrate_Properties_Object", "7BF875CE-468D-11D1-8D82-006097C9A2B2"},
    {19, "ASF_Content_Encryption_Object", "2211B3FB-BD23-11D2-B4B7-00A0C955FC6E"},
    {20, "ASF_Extended_Content_Encryption_Object", "298AE614-2622-4C17-B935-DAE07EE9289C"},
    {21, "ASF_Digital_Signature_Object", "2211B3FC-BD23-11D2-B4B7-00A0C955FC6E"},
    {22, "ASF_Padding_Object", "1806D474-CADF-4509-A4BA-9AABCB96AAE8"},
    {23, "ASF_Extended_Stream_Properties_Object", "14E6A5CB-C672-4332-8399-A96952065B5A"},
    {24, "ASF_Advanced_Mutual_Exclusion_Object", "A08649CF-4775-4670-8A16-6E35357566CD"},
    {25, "ASF_Group_Mutual_Exclusion_Object", "D1465A40-5A79-4338-B71B-E36B8FD6C249"},
    {26, "ASF_Stream_Prioritization_Object", "D4FED15B-88D3-454F-81F0-ED5C45999E24"},
    {27, "ASF_Bandwidth_Sharing_Object", "A69609E6-517B-11D2-B6AF-00C04FD908E9"},
    {28, "ASF_Language_List_Object", "7C4346A9-EFE0-4BFC-B229-393EDE415C85"},
    {29, "ASF_Metadata_Object", "C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA"},
    {30, "ASF_Metadata_Library_Object", "44231C94-9498-49D1-A141-1D134E457054"},
    {31, "ASF_Index_Parameters_Object", "D6E229DF-35DA-11D1-9034-00A0C90349BE"},
    {32, "ASF_Media_Object_Index_Parameters_Object", "6B203BAD-3F11-48E4-ACA8-D7613DE2CFA7"},
    {33, "ASF_Timecode_Index_Parameters_Object", "F55E496D-9797-4B5D-8C8B-604DFE9BFB24"},
    {34, "ASF_Compatibility_Object", "75B22630-668E-11CF-A6D9-00AA0062CE6C"},
    {35, "ASF_Advanced_Content_Encryption_Object", "43058533-6981-49E6-9B74-AD12CB86D58C"},
    {36, "ASF_Audio_Media", "F8699E40-5B4D-11CF-A8FD-00805F5C442B"},
    {37, "ASF_Video_Media", "BC19EFC0-5B4D-11CF-A8FD-00805F5C442B"},
    {38, "ASF_Command_Media", "59DACFC0-59E6-11D0-A3AC-00A0C90348F6"},
    {39, "ASF_JFIF_Media", "B61BE100-5B4E-11CF-A8FD-00805F5C442B"},
    {40, "ASF_Degradable_JPEG_Media", "35907DE0-E415-11CF-A917-00805F5C442B"},
    {41, "ASF_File_Transfer_Media", "91BD222C-F21C-497A-8B6D-5AA86BFC0185"},
    {42, "ASF_Binary_Media", "3AFB65E2-47EF-40F2-AC2C-70A90D71D343"},
    {43, "ASF_Web_Stream_Media_Subtype", "776257D4-C627-41CB-8F81-7AC7FF1C40CC"},
    {44, "ASF_Web_Stream_Format", "DA1E6B13-8359-4050-B398-388E965BF00C"},
    {45, "ASF_No_Error_Correction", "20FB5700-5B55-11CF-A8FD-00805F5C442B"},
    {46, "ASF_Audio_Spread", "BFC3CD50-618F-11CF-8BB2-00AA00B4E220"},
    {47, "ASF_Reserved_1", "ABD3D211-A9BA-11CF-8EE6-00C00C205365"},
    {48, "ASF_Content_Encryption_System_Windows_Media_DRM_Network_Devices", "7A079BB6-DAA4-4E12-A5CA-91D38DC11A8D"},
    {49, "ASF_Reserved_2", "86D15241-311D-11D0-A3A4-00A0C90348F6"},
    {50, "ASF_Reserved_3", "4B1ACBE3-100B-11D0-A39B-00A0C90348F6"},
    {51, "ASF_Reserved_4", "4CFEDB20-75F6-11CF-9C0F-00A0C90349CB"},
    {52, "ASF_Mutex_Language", "D6E22A00-35DA-11D1-9034-00A0C90349BE"},
    {53, "ASF_Mutex_Bitrate", "D6E22A01-35DA-11D1-9034-00A0C90349BE"},
    {54, "ASF_Mutex_Unknown", "D6E22A02-35DA-11D1-9034-00A0C90349BE"},
    {55, "ASF_Bandwidth_Sharing_Exclusive", "AF6060AA-5197-11D2-B6AF-00C04FD908E9"},
    {56, "ASF_Bandwidth_Sharing_Partial", "AF6060AB-5197-11D2-B6AF-00C04FD908E9"},
    {57, "ASF_Payload_Extension_System_Timecode", "399595EC-8667-4E2D-8FDB-98814CE76C1E"},
    {58, "ASF_Payload_Extension_System_File_Name", "E165EC0E-19ED-45D7-B4A7-25CBD1E28E9B"},
    {59, "ASF_Payload_Extension_System_Content_Type", "D590DC20-07BC-436C-9CF7-F3BBFBF1A4DC"},
    {60, "ASF_Payload_Extension_System_Pixel_Aspect_Ratio", "1B1EE554-F9EA-4BC8-821A-376B74E4C4B8"},
    {61, "ASF_Payload_Extension_System_Sample_Duration", "C6BD9450-867F-4907-83A3-C77921B733AD"},
    {62, "ASF_Payload_Extension_System_Encryption_Sample_ID", "6698B84E-0AFA-4330-AEB2-1C0A98D7A44D"},
    {63, "ASF_Protection_System_Identifier_Object", "9A04F079-9840-4286-AB92-E65BE0885F95"},
    {64, "ASF_Content_Protection_System_Microsoft_PlayReady", "F4637010-03C3-42CD-B932-B48ADF3A6A54"},
    {65, "ASF_StreamType_PlayReady_Encrypted_Command_Media", "8683973A-6639-463A-ABD7-64F1CE3EEAE0"},
};

// Reads the two hex digits starting at the given offset; "75B22630" at 6 gives 0x30. std::stoul
// throws when no digit can be converted, which fails the test that called it.
uint8_t hex_byte(const std::string &t, size_t at) { return static_cast<uint8_t>(std::stoul(t.substr(at, 2), nullptr, 16)); }

// The file bytes a text form stands for: the first three groups are
// little-endian numbers, the last two are bytes in order.
Bytes text_to_file_bytes(const std::string &t) {
    Bytes b;
    // The offsets run backwards because the number is stored low byte first: 75B22630 becomes 30
    // 26 B2 75.
    for (size_t at : {6u, 4u, 2u, 0u}) b.push_back(hex_byte(t, at));     // Data1
    // Offset 8 is a hyphen, so this group starts at 9; 668E becomes 8E 66.
    for (size_t at : {11u, 9u}) b.push_back(hex_byte(t, at));            // Data2
    for (size_t at : {16u, 14u}) b.push_back(hex_byte(t, at));           // Data3
    // From here on the offsets ascend, since these bytes are stored in the order they are written:
    // A6D9 stays A6 D9.
    for (size_t at : {19u, 21u}) b.push_back(hex_byte(t, at));           // Data4, first group
    // Starts after the hyphen at 23 and adds six bytes, which brings the total to 16.
    for (size_t at = 24; at < 36; at += 2) b.push_back(hex_byte(t, at));  // Data4, the rest
    return b;
}

// Copies the row's bytes into a Bytes value so that EXPECT_EQ compares contents. The row is not
// range-checked here, so the caller must pass one below kGuidRows.
Bytes table_bytes(int row) {
    const asf_guid_t &g = asfkit::asf_guids[row].guid;
    return Bytes(g.bytes, g.bytes + 16);
}

TEST(GuidTable, EveryRowEqualsItsTextForm) {
    // ASSERT rather than EXPECT: with more rows here than in the library, the loop below would
    // index past the end of asf_guids.
    ASSERT_EQ(sizeof kRows / sizeof kRows[0], static_cast<size_t>(asfkit::kGuidRows));
    for (const GuidRow &r : kRows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(asfkit::asf_guids[r.row].name, r.name);
        EXPECT_EQ(table_bytes(r.row), text_to_file_bytes(r.text));
    }
}

TEST(GuidTable, TextRuleGivesTheFileBytesOfTheHeaderObject) {
    Bytes expected = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    EXPECT_EQ(text_to_file_bytes("75B22630-668E-11CF-A6D9-00AA0062CE6C"), expected);
    EXPECT_EQ(table_bytes(ASF_Header_Object), expected);
}

// Compares each unordered pair once. The expectation works both ways: the header and compatibility
// rows must be equal, and no other pair may be. A new row that repeats an existing GUID fails here
// with both row numbers printed.
TEST(GuidTable, OnlyRowsOneAndThirtyFourShareAGuid) {
    for (int a = 0; a < asfkit::kGuidRows; ++a)
        for (int b = a + 1; b < asfkit::kGuidRows; ++b) {
            bool same = asfkit::guid_equal(asfkit::asf_guids[a].guid, asfkit::asf_guids[b].guid);
            EXPECT_EQ(same, a == ASF_Header_Object && b == ASF_Compatibility_Object) << a << " " << b;
        }
}

TEST(GuidTable, GuidIsRejectsRowsOutOfRange) {
    // The all-zero GUID equals row 0, so the first check shows it can match, and the two refusals
    // below come from the row number. kGuidRows itself is the first index past the table.
    asf_guid_t zero{};
    EXPECT_TRUE(asfkit::guid_is(zero, ASF_Unknown));
    EXPECT_FALSE(asfkit::guid_is(zero, -1));
    EXPECT_FALSE(asfkit::guid_is(zero, asfkit::kGuidRows));
}

TEST(GuidCopy, CopiesBetweenOddAddresses) {
    // With both arrays aligned to 8, adding 1 gives odd addresses for source and destination. The
    // destination has one spare byte on each side of the 16, and both must still be zero after the
    // copy.
    alignas(8) uint8_t src[17], dst[18] = {};
    std::memcpy(src + 1, asfkit::asf_guids[ASF_Audio_Spread].guid.bytes, 16);
    // The source comes first and the destination second, the reverse of memcpy.
    asfkit::asf_guid_copy(src + 1, dst + 1);
    EXPECT_EQ(std::memcmp(dst + 1, asfkit::asf_guids[ASF_Audio_Spread].guid.bytes, 16), 0);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[17], 0);
}

TEST(GuidProbes, GetGuidReadsFileBytes) {
    MemoryIo mem(fixture::guid_bytes(ASF_Header_Object));
    asf_guid_t g;
    // The return value is not the table row of the GUID that was read; the GUID itself arrives
    // through the pointer.
    EXPECT_EQ(asf_get_guid(mem.io(), &g), 6);
    EXPECT_TRUE(asfkit::guid_is(g, ASF_Header_Object));
}

TEST(GuidProbes, CheckAtTheStartOfAnAsfFile) {
    // The file is 46 bytes long, so the second check still has 16 full bytes to read and fails on
    // their content, not on the end of the file.
    MemoryIo mem(fixture::cat({fixture::guid_bytes(ASF_Header_Object), Bytes(30, 0)}));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    EXPECT_EQ(asf_check(ctx), 1);
    EXPECT_EQ(mem.pos(), 16);
    EXPECT_EQ(asf_check(ctx), 0);  // no seek first: the next 16 bytes are zeros
    asf_destroy(ctx);
}

// The size is written even when the answer is 0, and the stream moves 24 bytes (16 of GUID, 8 of
// size) either way. A caller that tries another row must seek back first.
TEST(GuidProbes, CheckGuidStoresTheSizeWhateverTheGuid) {
    struct Case {
        int row;
        int expected;
    } cases[] = {{ASF_Data_Object, 1}, {ASF_Simple_Index_Object, 0}, {ASF_Unknown, 0}};
    for (const Case &c : cases) {
        // Each case needs a new stream because the call consumes the object header. The declared
        // 1000050 far exceeds the 50 bytes present, yet is stored unchanged.
        MemoryIo mem(Writer().guid(ASF_Data_Object).u64(1000050).zeros(26));
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        int64_t size = 0;
        EXPECT_EQ(asf_check_guid(ctx, c.row, &size), c.expected) << c.row;
        EXPECT_EQ(size, 1000050);
        EXPECT_EQ(mem.pos(), 24);
        asf_destroy(ctx);
    }
}

TEST(GuidProbes, CheckGuidRowZeroMatchesOnlyZeros) {
    // Two object headers of 24 bytes follow each other. The first call matches the zeros and
    // leaves the stream at the second header, where row 0 must not act as a wildcard.
    MemoryIo mem(Writer().zeros(16).u64(24).guid(ASF_Header_Object).u64(30));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    int64_t size = 0;
    EXPECT_EQ(asf_check_guid(ctx, ASF_Unknown, &size), 1);
    EXPECT_EQ(asf_check_guid(ctx, ASF_Unknown, &size), 0);
    asf_destroy(ctx);
}

// Rows 1 and 34 hold the same GUID, so a match on either cannot tell which of the two was meant.
TEST(GuidProbes, CompatibilityRowAnswersAsTheHeaderRow) {
    MemoryIo mem(Writer().guid(ASF_Header_Object).u64(30));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    int64_t size = 0;
    EXPECT_EQ(asf_check_guid(ctx, ASF_Compatibility_Object, &size), 1);
    asf_destroy(ctx);
}

TEST(GuidProbes, HeaderSizeIsFirstObjectPlusFiftyAndKeepsThePosition) {
    MemoryIo mem(Writer().guid(ASF_Header_Object).u64(5000).zeros(100));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    // Position 40 differs from both the start and the end of the first object header at 24, so the
    // later check can only pass if the position is put back.
    xmedia_io_seek(mem.io(), 40, SEEK_SET);
    // The size comes from the start of the file whatever the current position: 5000 + 50 = 5050.
    EXPECT_EQ(asf_get_headersize(ctx), 5050);
    EXPECT_EQ(mem.pos(), 40);
    asf_destroy(ctx);
}

// The file has 20 bytes, so only four of the eight size bytes exist. The result is 49, which is 50
// - 1, and not the 5050 that those four bytes alone would give.
TEST(GuidProbes, HeaderSizeOfAFileEndingInsideTheSize) {
    MemoryIo mem(Writer().guid(ASF_Header_Object).u32(5000));
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    EXPECT_EQ(asf_get_headersize(ctx), 49);
    asf_destroy(ctx);
}

}  // namespace
