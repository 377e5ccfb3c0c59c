// Fixture builders for the tag objects (on top of header_objects.h): records
// of the Extended Content Description, Metadata and Metadata Library
// Objects, the Language List, WM/Picture values, and the tag fixtures of
// tests/tags.
#ifndef ASFKIT_TESTS_TAG_OBJECTS_H
#define ASFKIT_TESTS_TAG_OBJECTS_H

#include <string>
#include <vector>

#include "support/asf_writer.h"

namespace fixture {
namespace tags {

// Path of a fixture of tests/tags.
std::string tags_fixture(const std::string &name);

Bytes utf16(const std::string &ascii, bool nul = true);
// Extended Content Description record; lengths computed unless given.
Bytes ecd_record(const std::string &name, int type, const Bytes &value, int name_len = -1, int value_len = -1);
Bytes ecd(const std::vector<Bytes> &records, int count = -1);
// Metadata / Metadata Library record (the first field: language index).
Bytes meta_record(const std::string &name, int type, const Bytes &value, int stream = 0, int language = 0,
                  int64_t value_len = -1);
Bytes meta_object(int row, const std::vector<Bytes> &records);
Bytes language_list(const std::vector<std::string> &langs);
Bytes picture_value(int type, const std::string &mime, const std::string &desc, const Bytes &image,
                    bool terminate = true);
Bytes u32le(uint32_t v);
// A header of a File Properties Object and the children, then an empty
// Data Object.
Bytes file_with(const std::vector<Bytes> &children);

}  // namespace tags
}  // namespace fixture

#endif
