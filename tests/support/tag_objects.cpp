/*
 * Assembles tag records and objects as bytes for tests. A record builder gives one record, an
 * object builder puts a count before a list of records and wraps both in an ASF object, and
 * file_with places finished objects after a File Properties Object in a header. A length or count
 * argument below zero stands for the true value. Any other is written as given while the bytes
 * stay the same, which is how a test gets a malformed object.
 */
#include "support/tag_objects.h"

#include "support/header_objects.h"

namespace fixture {
namespace tags {

std::string tags_fixture(const std::string &name) { return std::string(ASFKIT_TEST_DATA_DIR) + "/../tags/" + name; }

Bytes utf16(const std::string &ascii, bool nul) { return Writer().utf16(ascii, nul); }

// Extended Content Description record: name, type, value.
Bytes ecd_record(const std::string &name, int type, const Bytes &value, int name_len, int value_len) {
    Bytes n = utf16(name);
    return Writer()
        .u16(name_len < 0 ? n.size() : static_cast<size_t>(name_len))
        .bytes(n)
        .u16(static_cast<uint32_t>(type))
        .u16(value_len < 0 ? value.size() : static_cast<size_t>(value_len))
        .bytes(value);
}
Bytes ecd(const std::vector<Bytes> &records, int count) {
    Writer w;
    // A count of 2 over one record claims a second one where the object already ends.
    w.u16(count < 0 ? records.size() : static_cast<size_t>(count));
    for (const Bytes &r : records) w.bytes(r);
    return fixture::object(ASF_Extended_Content_Description_Object, w);
}
// Metadata / Metadata Library record.
Bytes meta_record(const std::string &name, int type, const Bytes &value, int stream, int language,
                  int64_t value_len) {
    // The value length has 32 bits here, against 16 in ecd_record, so a value above 65535 bytes
    // needs this record.
    Bytes n = utf16(name);
    return Writer()
        .u16(static_cast<uint32_t>(language))
        .u16(static_cast<uint32_t>(stream))
        .u16(n.size())
        .u16(static_cast<uint32_t>(type))
        .u32(value_len < 0 ? value.size() : static_cast<uint32_t>(value_len))
        .bytes(n)
        .bytes(value);
}
Bytes meta_object(int row, const std::vector<Bytes> &records) {
    Writer w;
    w.u16(records.size());
    for (const Bytes &r : records) w.bytes(r);
    return fixture::object(row, w);
}
Bytes language_list(const std::vector<std::string> &langs) {
    Writer w;
    w.u16(langs.size());
    for (const std::string &l : langs) {
        Bytes b = utf16(l);
        // The one-byte length counts bytes, not characters: "en-us" with its terminator gives 12.
        w.u8(static_cast<uint32_t>(b.size())).bytes(b);
    }
    return fixture::object(ASF_Language_List_Object, w);
}
Bytes picture_value(int type, const std::string &mime, const std::string &desc, const Bytes &image,
                    bool terminate) {
    return Writer().u8(static_cast<uint32_t>(type)).u32(image.size()).utf16(mime, terminate).utf16(desc).bytes(image);
}
Bytes u32le(uint32_t v) { return Writer().u32(v); }

Bytes file_with(const std::vector<Bytes> &children) {
    std::vector<Bytes> all = {fixture::file_properties(fixture::FileProps())};
    all.insert(all.end(), children.begin(), children.end());
    return fixture::header_file(all);
}

}  // namespace tags
}  // namespace fixture
