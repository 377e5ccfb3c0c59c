// The GUID table: 66 known GUIDs, whose row numbers identify them across the
// API (see asf_guid_id in the public header).
#ifndef ASFKIT_ASF_GUIDS_H
#define ASFKIT_ASF_GUIDS_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

struct asf_guid_entry_t {
    const char *name;
    asf_guid_t guid;
};

constexpr int kGuidRows = 66;

// Every object starts with its GUID and its 64-bit Object Size, which counts
// these bytes too; no object is smaller.
constexpr int64_t kObjectHeaderSize = 24;
// The Data Object's fixed header: the object header, File ID (16), Total
// Data Packets (8) and Reserved (2). The first data packet follows it.
constexpr int64_t kDataObjectHeaderSize = ASF_DATA_OBJECT_HEADER_SIZE;
extern const asf_guid_entry_t asf_guids[kGuidRows];

bool guid_equal(const asf_guid_t &a, const asf_guid_t &b);
// True when g is the GUID of the table row; false for a row out of range.
bool guid_is(const asf_guid_t &g, int row);

// Copies a GUID between blocks of any alignment.
void asf_guid_copy(const void *src, void *dst);

}  // namespace asfkit

#endif
