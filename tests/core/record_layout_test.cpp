// The public records must look the same to a C caller and to the library's
// C++ code on every architecture the suite runs on (x86-64, 32-bit ARM):
// same offsets, sizes and alignments, field types as declared, and no field
// missing from the frozen list in c_api/record_fields.h.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "c_api/record_fields.h"

namespace {

#define ASFKIT_CHECK_TYPE(T, f, type) \
    static_assert(std::is_same<decltype(T::f), type>::value, #T "." #f " is not " #type);
ASFKIT_RECORD_FIELDS(ASFKIT_CHECK_TYPE)
#undef ASFKIT_CHECK_TYPE

struct CxxRow {
    const char *record;
    const char *field;  // null for a record's own row
    size_t offset;      // a record's row: its alignment
    size_t size;
    size_t align;       // alignment of the field's type
};

#define ASFKIT_FIELD_ROW(T, f, type) {#T, #f, offsetof(T, f), sizeof(type), alignof(type)},
#define ASFKIT_RECORD_ROW(T) {#T, nullptr, alignof(T), sizeof(T), alignof(T)},
const CxxRow kCxxRows[] = {ASFKIT_RECORD_FIELDS(ASFKIT_FIELD_ROW) ASFKIT_RECORDS(ASFKIT_RECORD_ROW)};
#undef ASFKIT_FIELD_ROW
#undef ASFKIT_RECORD_ROW

size_t align_up(size_t n, size_t a) { return (n + a - 1) / a * a; }

const CxxRow *record_row(const std::string &record) {
    for (const CxxRow &r : kCxxRows)
        if (r.field == nullptr && record == r.record) return &r;
    return nullptr;
}

TEST(RecordLayout, CAndCxxSeeTheSameOffsetsSizesAndAlignments) {
    int count = 0;
    const asfkit_layout_row *c_rows = asfkit_c_layout(&count);
    ASSERT_EQ(static_cast<size_t>(count), sizeof kCxxRows / sizeof kCxxRows[0]);
    for (int i = 0; i < count; ++i) {
        const asfkit_layout_row &c = c_rows[i];
        const CxxRow &cxx = kCxxRows[i];
        std::string name = std::string(cxx.record) + "." + (cxx.field != nullptr ? cxx.field : "(record)");
        ASSERT_STREQ(c.record, cxx.record) << name;
        ASSERT_EQ(c.field == nullptr, cxx.field == nullptr) << name;
        EXPECT_EQ(c.offset, cxx.offset) << name << (cxx.field != nullptr ? " offset" : " alignment");
        EXPECT_EQ(c.size, cxx.size) << name << " size";
    }
}

// Each field sits at the first offset its alignment allows behind the one
// before it, and the record ends at the last field rounded up to its
// alignment: the list names every field, and no packing is in effect.
TEST(RecordLayout, FieldListCoversEachRecordWithNaturalAlignment) {
    std::string current;
    size_t end = 0;
    size_t max_align = 1;
    auto close_record = [&]() {
        if (current.empty()) return;
        const CxxRow *rec = record_row(current);
        ASSERT_NE(rec, nullptr) << current;
        EXPECT_EQ(rec->size, align_up(end, rec->align)) << current << " has bytes no listed field explains";
        EXPECT_EQ(rec->align, max_align) << current;
    };
    for (const CxxRow &r : kCxxRows) {
        if (r.field == nullptr) continue;
        if (current != r.record) {
            close_record();
            current = r.record;
            end = 0;
            max_align = 1;
        }
        EXPECT_EQ(r.offset, align_up(end, r.align)) << current << "." << r.field;
        end = r.offset + r.size;
        if (r.align > max_align) max_align = r.align;
    }
    close_record();
}

// What the record layouts depend on: 64-bit fields are int64_t everywhere,
// enums are int-sized, and on a 32-bit target pointers are 4 bytes while
// int64_t still aligns to 8 (ARM EABI), so the readers of the ABI docs see
// the layout they expect.
TEST(RecordLayout, PlatformAssumptions) {
    EXPECT_EQ(sizeof(asf_guid_id), sizeof(int));
    EXPECT_EQ(sizeof(asf_guid_t), 16u);
    EXPECT_EQ(sizeof(int64_t), 8u);
    if (sizeof(void *) == 4) {
        EXPECT_EQ(offsetof(xmedia_io_t, length), 24u);
        EXPECT_EQ(sizeof(xmedia_io_t), 32u);
        EXPECT_EQ(offsetof(xmedia_packet_t, pos), 8u);
        EXPECT_EQ(sizeof(xmedia_packet_t), 64u);
    } else {
        EXPECT_EQ(offsetof(xmedia_io_t, length), 40u);
        EXPECT_EQ(sizeof(xmedia_io_t), 48u);
        EXPECT_EQ(offsetof(xmedia_packet_t, pos), 16u);
        EXPECT_EQ(sizeof(xmedia_packet_t), 88u);
    }
}

}  // namespace
