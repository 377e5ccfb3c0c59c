// The GUID table: 66 known GUIDs, whose row numbers identify them across the
// API (see asf_guid_id in the public header).
#ifndef ASFKIT_ASF_GUIDS_H
#define ASFKIT_ASF_GUIDS_H

#include <asfkit/asf.h>

namespace asfkit {

struct asf_guid_entry_t {
    const char *name;
    asf_guid_t guid;
};

constexpr int kGuidRows = 66;
extern const asf_guid_entry_t asf_guids[kGuidRows];

bool guid_equal(const asf_guid_t &a, const asf_guid_t &b);
// True when g is the GUID of the table row; false for a row out of range.
bool guid_is(const asf_guid_t &g, int row);

// Copies a GUID between blocks of any alignment.
void asf_guid_copy(const void *src, void *dst);

}  // namespace asfkit

#endif
