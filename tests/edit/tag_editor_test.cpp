// The tag editor: where values go, what is kept byte for byte, padding that
// absorbs an edit, a moving edit that leaves the media as it was, and that
// no failure (of a step, an allocation, a system call, the file size limit,
// a kill before the rename) leaves anything but the old file or the new one.
#include <asfkit/asfkit.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

#include "asf/guids.h"
#include "asf/tags/tag_editor.h"
#include "support/asf_writer.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "support/step_failure.h"
#include "support/tag_objects.h"
#include "xmedia/alloc.h"
#include "xmedia/byte_order.h"
#include "xmedia/sys_io.h"

namespace {

using fixture::Bytes;
using fixture::Writer;
using namespace fixture::tags;

// A copied, comparable form of asf_tag_t. It owns its strings, so it outlives the context or
// editor it was read from. The stored byte size of a number is not part of it, so a test that
// cares about the width of a BOOL has to look at asf_tag_t itself.
struct Tag {
    std::string name;
    int type;
    std::string value;  // text, the number, or the bytes
    int stream;
    std::string language;
    // One of the ASF_TAG_IN_ constants. Since operator== compares it, a right value in the wrong
    // header object still fails a test.
    int object;
    bool operator==(const Tag &o) const {
        return name == o.name && type == o.type && value == o.value && stream == o.stream &&
               language == o.language && object == o.object;
    }
};

// Lets gtest print a readable mismatch. The value is cut to 40 bytes so that the 70,000-byte blob
// of the placement test does not flood the log.
std::ostream &operator<<(std::ostream &os, const Tag &t) {
    return os << t.name << "(" << t.type << ", " << t.value.substr(0, 40) << ", stream " << t.stream << ", '" << t.language
              << "', object " << t.object << ")";
}

// Brings the kinds of value down to one string: text as it is, bytes and GUIDs by pointer and size
// so that zero bytes inside survive, and any other type as decimal digits, so a BOOL that is set
// becomes "1". A null language becomes "", which makes a value without a language equal to one
// whose language entry is empty.
Tag tag_of(const asf_tag_t *t) {
    std::string value;
    if (t->type == ASF_TAG_UNICODE) value = t->text;
    else if (t->type == ASF_TAG_BYTES || t->type == ASF_TAG_GUID) value.assign(reinterpret_cast<const char *>(t->data), t->size);
    else value = std::to_string(t->number);
    return {t->name, t->type, value, t->stream, t->language != nullptr ? t->language : "", t->object};
}

// Reads the tags through the public reader, not through the editor, so the editor's result is
// judged by separate calls. The tags are asked for without asf_parseheader, and each is copied out
// before asf_destroy, because tag_of gets pointers into the context.
std::vector<Tag> read_tags(const Bytes &file) {
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    std::vector<Tag> out;
    int n = asf_tag_count(ctx);
    for (int i = 0; i < n; ++i) out.push_back(tag_of(asf_tag_at(ctx, i)));
    asf_destroy(ctx);
    return out;
}

// Every media object in delivery order and the Simple Index entries: what a
// moving edit must leave as it was.
struct Media {
    // One string for each media object: stream number, pts, position relative to the Data Object,
    // then the payload bytes, parted by spaces. A difference in any of these shows up as one
    // unequal entry.
    std::vector<std::string> objects;
    std::vector<uint32_t> index;
    // Left out of operator== on purpose: a moving edit shifts the data, so this differs between
    // the two files while the relative positions in objects must not.
    int64_t data_offset = 0;
    bool operator==(const Media &o) const { return objects == o.objects && index == o.index; }
};

// Plays the whole file through the demuxer and records what it delivers. Comparing this before and
// after an edit shows that the new header still describes the moved data, which a plain byte
// comparison of the data could not show.
Media media_of(const Bytes &file) {
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    Media m;
    asf_set_diagnostics(ctx, nullptr, nullptr);
    EXPECT_EQ(asf_parseheader(ctx), 0);
    m.data_offset = asf_dataobject_offset(ctx);
    for (int s = 0; s < asf_stream_count(ctx); ++s) {
        asf_stream_t *st = asf_stream(ctx, s);
        // The entries of the streams are joined in stream order, without a mark between the
        // streams.
        for (uint32_t i = 0; i < st->index_count; ++i) m.index.push_back(st->index[i]);
    }
    xmedia_packet_t *pkt = nullptr;
    int r;
    // The loop ends on result 1 alone. Any other result goes round again, and a turn that gave no
    // packet records nothing.
    do {
        // Cleared before each call so that a turn which delivers nothing cannot record the packet
        // of the turn before, which has already been released.
        pkt = nullptr;
        r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            int size = 0;
            uint8_t *data = asf_packet_data(pkt, &size);
            // Subtracting data_offset makes the position independent of the header's length: an
            // object at 5,100 behind a data offset of 5,000 is noted as 100, and still as 100 when
            // both have moved by 4,096.
            m.objects.push_back(std::to_string(asf_stream_id(asf_stream_from_packet(pkt))) + " " +
                                std::to_string(asf_packet_pts(pkt, ctx)) + " " + std::to_string(asf_packet_pos(pkt) - m.data_offset) +
                                " " + std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(size)));
            asf_packet_unref(pkt);
        }
    } while (r != 1);
    asf_destroy(ctx);
    return m;
}

// An ASF object starts with a 16-byte GUID followed by its 64-bit little-endian size, which counts
// these 24 bytes too. For the Header Object at offset 0 the size is therefore also the offset of
// what follows it. The file must hold at least 24 bytes.
int64_t header_size(const Bytes &file) { return static_cast<int64_t>(asfkit::load_le(file.data() + 16, 8)); }

// From the Data Object to the end of the file: the part that an edit must carry over unchanged,
// whether it moves or stays.
Bytes behind_header(const Bytes &file) { return Bytes(file.begin() + header_size(file), file.end()); }

// The direct children of the Header Object: (GUID row, start, size).
struct Child {
    // Index into the library's GUID table, or -1 for a GUID that is not in it.
    int row;
    // start counts from the beginning of the file, and size includes the child's own 24-byte
    // object header.
    size_t start, size;
};
// Walks from child to child by the size fields and ignores the count field of the Header Object,
// so that a test can hold the count against the result. Objects nested in the Header Extension are
// not entered.
std::vector<Child> children(const Bytes &file) {
    std::vector<Child> out;
    size_t end = static_cast<size_t>(header_size(file));
    // The Header Object has 30 bytes ahead of its first child: GUID (16), size (8), child count
    // (4) and two reserved bytes. A child needs 24 bytes for its own GUID and size, so the walk
    // stops when fewer are left.
    for (size_t pos = 30; pos + 24 <= end;) {
        asf_guid_t g;
        std::memcpy(g.bytes, file.data() + pos, 16);
        int row = -1;
        for (int r = 0; r < asfkit::kGuidRows; ++r)
            if (asfkit::guid_is(g, r)) row = r;
        size_t size = static_cast<size_t>(asfkit::load_le(file.data() + pos + 16, 8));
        out.push_back({row, pos, size});
        pos += size;
    }
    return out;
}

Bytes padding(size_t body) { return fixture::object(ASF_Padding_Object, Bytes(body, 0)); }

// A file of the fixture writer with a data packet behind its header, so
// that "behind the header" holds something to compare.
Bytes with_data(const std::vector<Bytes> &children_) {
    Bytes file = file_with(children_);
    Bytes packet(64);
    // As 7 and 256 share no factor, the 64 bytes all differ: index 36 gives 253, index 37 gives
    // 260, stored as 4. A packet shifted by even one byte therefore compares unequal.
    for (size_t i = 0; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>(i * 7 + 1);
    file.insert(file.end(), packet.begin(), packet.end());
    return file;
}

// Gives each test a directory of its own with one file in it. Tests put() the input, edit it
// through open(), and read the outcome back from disk with now(), so what is checked is the file
// and not the editor's memory.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override { path = dir.path("file.asf"); }
    void put(const Bytes &file) { testing_io::write_file(path, file); }
    Bytes now() const { return testing_io::read_file(path); }
    // A failed open is reported here but the null is still returned, so callers check the pointer
    // before they use it. The caller owns the editor and closes it.
    asf_tag_editor_t *open() {
        int r = -1;
        asf_tag_editor_t *ed = asf_tag_editor_open(path.c_str(), &r);
        EXPECT_EQ(r, ASF_TAGS_OK);
        return ed;
    }
    // Files in the directory other than the edited one (a temporary file
    // left behind would show here).
    std::vector<std::string> strays() const {
        // The names come in whatever order readdir gives them. The callers check for an empty list
        // or a single entry, so the order does not matter.
        std::vector<std::string> out;
        DIR *d = opendir(dir.dir().c_str());
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n != "file.asf") out.push_back(n);
        }
        closedir(d);
        return out;
    }
    testing_io::TempDir dir;
    std::string path;
};

// The tag only borrows name, text and language, so the strings behind them must live until the
// editor call has been made. The fields not set here stay zero or null through the empty
// initializer.
asf_tag_t text_tag(const char *name, const char *text, int stream = 0, const char *language = nullptr) {
    asf_tag_t t = {};
    t.name = name;
    t.type = ASF_TAG_UNICODE;
    t.text = text;
    t.stream = stream;
    t.language = language;
    return t;
}

// Makes any of the number types. The value goes in as 64 bits whatever the type, and the width in
// the file depends on the object it is placed in, as the BOOL check in the placement test shows.
asf_tag_t number_tag(const char *name, int type, uint64_t v, int stream = 0) {
    asf_tag_t t = {};
    t.name = name;
    t.type = type;
    t.number = v;
    t.stream = stream;
    return t;
}

TEST_F(EditorTest, PlacementMakesObjectsAndTheHeaderExtensionWhenMissing) {
    put(with_data({}));
    asf_tag_editor_t *ed = open();
    ASSERT_NE(ed, nullptr);
    static const uint8_t kGuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Over 65,535, the largest length that 16 bits can hold, so this value cannot go where the
    // smaller ones go.
    std::string big(70000, 'b');
    asf_tag_t guid = {};
    guid.name = "Id";
    guid.type = ASF_TAG_GUID;
    guid.data = kGuid;
    guid.size = 16;
    asf_tag_t blob = {};
    blob.name = "Big";
    blob.type = ASF_TAG_BYTES;
    blob.data = reinterpret_cast<const uint8_t *>(big.data());
    blob.size = static_cast<uint32_t>(big.size());
    // The edits deliberately jump between objects: Flag goes to the Metadata Object before further
    // values go to the Library, and the last entry has the name of the first. Placement must
    // follow from each value itself and from what is there already, not from a run of similar
    // edits.
    const asf_tag_t adds[] = {
        text_tag("Title", "T"),                                 // Content Description
        text_tag("WM/AlbumTitle", "A"),                         // Extended Content Description
        number_tag("IsVBR", ASF_TAG_BOOL, 1),                   // 4 bytes there
        number_tag("WM/TrackNumber", ASF_TAG_DWORD, 7),
        number_tag("Flag", ASF_TAG_BOOL, 1, 2),                 // Metadata: per stream, 2 bytes
        text_tag("WM/AlbumTitle", "second"),                    // a second value: Library
        text_tag("Lang", "hallo", 0, "de-de"),                  // a language: Library
        guid,                                                   // a GUID: Library
        blob,                                                   // over 65,535 bytes: Library
        text_tag("Title", "again"),                             // a second Title: Library too
    };
    // add keeps values that have the same name, unlike set, which is why both titles and both
    // album titles are expected below.
    for (const asf_tag_t &t : adds) ASSERT_EQ(asf_tag_editor_add(ed, &t), ASF_TAGS_OK) << t.name;
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    asf_tag_editor_close(ed);

    Bytes file = now();
    std::vector<Tag> tags = read_tags(file);
    // The fields are name, type, value, stream, language and object. The types are written as
    // numbers: 0 for text, 1 for bytes, 2 for BOOL, 3 for DWORD and 6 for a GUID.
    const std::vector<Tag> want = {
        {"Title", 0, "T", 0, "", ASF_TAG_IN_CONTENT_DESCRIPTION},
        {"WM/AlbumTitle", 0, "A", 0, "", ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION},
        {"IsVBR", 2, "1", 0, "", ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION},
        {"WM/TrackNumber", 3, "7", 0, "", ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION},
        {"Flag", 2, "1", 2, "", ASF_TAG_IN_METADATA},
        {"WM/AlbumTitle", 0, "second", 0, "", ASF_TAG_IN_METADATA_LIBRARY},
        {"Lang", 0, "hallo", 0, "de-de", ASF_TAG_IN_METADATA_LIBRARY},
        {"Id", 6, std::string(reinterpret_cast<const char *>(kGuid), 16), 0, "", ASF_TAG_IN_METADATA_LIBRARY},
        {"Big", 1, big, 0, "", ASF_TAG_IN_METADATA_LIBRARY},
        {"Title", 0, "again", 0, "", ASF_TAG_IN_METADATA_LIBRARY},
    };
    // Sorted by object: the new objects stand in header order, not in the
    // order of the edits.
    auto by_object = [](std::vector<Tag> v) {
        // The sort must be stable: it brings the objects into one order but leaves values of the
        // same object as they were, so the order within an object is still compared.
        std::stable_sort(v.begin(), v.end(), [](const Tag &a, const Tag &b) { return a.object < b.object; });
        return v;
    };
    EXPECT_EQ(by_object(tags), by_object(want));
    // The BOOL widths of the two objects.
    testing_io::MemoryIo mem(file);
    // A second context on the same bytes, because Tag does not carry the stored size.
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    EXPECT_EQ(asf_tag_at(ctx, asf_tag_find(ctx, "IsVBR", 0))->size, 4u);
    EXPECT_EQ(asf_tag_at(ctx, asf_tag_find(ctx, "Flag", 0))->size, 2u);
    asf_destroy(ctx);
    // The count is the children there; the header still parses; the data
    // is behind it as before.
    EXPECT_EQ(asfkit::load_le(file.data() + 24, 4), children(file).size());
    fixture::Parsed parsed(file);
    EXPECT_EQ(parsed.result, 0);
    // The same input built once more. with_data uses no changing input, so this stands for the
    // file as it was before the edit.
    Bytes before = with_data({});
    EXPECT_EQ(behind_header(file), behind_header(before));
}

TEST_F(EditorTest, UnknownObjectsAndUneditedRecordsStayByteForByte) {
    // Two objects whose GUIDs stand for nothing the editor knows, one at the top level and one
    // inside the Header Extension, because the two levels have to be carried over separately.
    // Their fill bytes differ, so one cannot be mistaken for the other.
    Bytes unknown_top = fixture::object_guid(fixture::guid_bytes("01020304-0506-0708-090a-0b0c0d0e0f10"), Bytes(37, 0x5A));
    Bytes unknown_ext = fixture::object_guid(fixture::guid_bytes("11121314-1516-1718-191a-1b1c1d1e1f20"), Bytes(5, 0xA5));
    Bytes kept = ecd_record("Keep", ASF_TAG_BYTES, Bytes{9, 8, 7});
    // A Library record for stream 1 with language index 0, in a file that has no Language List.
    Bytes lib_kept = meta_record("LibKeep", ASF_TAG_WORD, Writer().u16(3), 1, 0);
    // The padding here sits inside the Header Extension, not directly in the Header Object as in
    // other tests, so this also shows that padding at that level can absorb an edit.
    put(with_data({unknown_top, ecd({kept, ecd_record("Change", ASF_TAG_UNICODE, utf16("old"))}),
                   fixture::header_extension({unknown_ext, meta_object(ASF_Metadata_Library_Object, {lib_kept}),
                                              padding(500)})}));
    Bytes before = now();
    asf_tag_editor_t *ed = open();
    ASSERT_NE(ed, nullptr);
    // Longer by 19 characters than "old", which is 38 bytes in UTF-16. The header must grow by
    // that much at the cost of the padding.
    asf_tag_t t = text_tag("Change", "a new and longer value");
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    // This language needs a Language List, which the file lacks. Making one must not renumber
    // LibKeep, whose record is compared byte for byte below. The list and the new record also have
    // to fit into the 500 bytes of padding.
    asf_tag_t lib = text_tag("LibNew", "x", 0, "en-us");
    ASSERT_EQ(asf_tag_editor_add(ed, &lib), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    asf_tag_editor_close(ed);
    Bytes after = now();
    auto contains = [&after](const Bytes &part) {
        // Searches the whole file, so it proves that the bytes are still there in one piece, but
        // not where they stand.
        return std::search(after.begin(), after.end(), part.begin(), part.end()) != after.end();
    };
    EXPECT_TRUE(contains(unknown_top));
    EXPECT_TRUE(contains(unknown_ext));
    EXPECT_TRUE(contains(kept));
    EXPECT_TRUE(contains(lib_kept));
    // Absorbed by the padding: same length, nothing behind the header moved.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(header_size(after), header_size(before));
    EXPECT_EQ(behind_header(after), behind_header(before));
    std::vector<Tag> tags = read_tags(after);
    // Keep, Change, LibKeep and LibNew, in that order. The third is not compared here, as its
    // record was already found unchanged in the bytes.
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].name, "Keep");
    EXPECT_EQ(tags[1], (Tag{"Change", 0, "a new and longer value", 0, "", ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION}));
    EXPECT_EQ(tags[3], (Tag{"LibNew", 0, "x", 0, "en-us", ASF_TAG_IN_METADATA_LIBRARY}));
}

TEST_F(EditorTest, SetReplacesInPlaceRemoveEmptiesAndDropsObjects) {
    // The name A is there twice with B between, so that the test can tell replacing the first in
    // place from removing both and adding one at the end.
    put(with_data({fixture::content_description({utf16("t"), {}, {}, {}, {}, {}}),
                   ecd({ecd_record("A", ASF_TAG_UNICODE, utf16("1")), ecd_record("B", ASF_TAG_UNICODE, utf16("2")),
                        ecd_record("A", ASF_TAG_UNICODE, utf16("3"))}),
                   padding(100)}));
    asf_tag_editor_t *ed = open();
    ASSERT_NE(ed, nullptr);
    asf_tag_t a = text_tag("A", "new");
    ASSERT_EQ(asf_tag_editor_set(ed, &a), ASF_TAGS_OK);
    std::vector<std::string> names;
    // The editor's own list shows edits that have not been committed: the second A is gone and the
    // new value stands ahead of B, at position 1.
    for (int i = 0; i < asf_tag_editor_count(ed); ++i) names.push_back(asf_tag_editor_at(ed, i)->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Title", "A", "B"}));
    EXPECT_STREQ(asf_tag_editor_at(ed, 1)->text, "new");
    int removed = 0;
    ASSERT_EQ(asf_tag_editor_remove(ed, "B", -1, &removed), ASF_TAGS_OK);
    EXPECT_EQ(removed, 1);
    // One value by its position: the title (position 0).
    EXPECT_EQ(asf_tag_editor_remove_at(ed, 2), ASF_TAGS_INVALID);
    EXPECT_EQ(asf_tag_editor_remove_at(ed, -1), ASF_TAGS_INVALID);
    ASSERT_EQ(asf_tag_editor_remove_at(ed, 0), ASF_TAGS_OK);
    // The positions close up after a removal: A was at 1 and is now at 0. Code that removes
    // several values by position has to allow for that.
    ASSERT_EQ(asf_tag_editor_count(ed), 1);
    EXPECT_STREQ(asf_tag_editor_at(ed, 0)->name, "A");
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    // The emptied Content Description is gone; the editor holds the result.
    EXPECT_EQ(asf_tag_editor_count(ed), 1);
    // The same editor goes on after a commit, without being opened again, and its next commit
    // starts from the file it has just written.
    ASSERT_EQ(asf_tag_editor_remove(ed, "A", -1, &removed), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    asf_tag_editor_close(ed);
    Bytes file = now();
    EXPECT_TRUE(read_tags(file).empty());
    // An object that has lost its last value must disappear from the header, not stay behind with
    // nothing in it. An empty tag list alone would not show the difference.
    for (const Child &c : children(file)) {
        EXPECT_NE(c.row, ASF_Content_Description_Object);
        EXPECT_NE(c.row, ASF_Extended_Content_Description_Object);
    }
}

TEST_F(EditorTest, BadArgumentsAndBadFilesChangeNothing) {
    put(with_data({ecd({ecd_record("A", ASF_TAG_UNICODE, utf16("1"))})}));
    Bytes before = now();
    asf_tag_editor_t *ed = open();
    ASSERT_NE(ed, nullptr);
    static const uint8_t kBytes[15] = {};
    // The limit is on the stored UTF-16 form: 40,000 letters take 80,000 bytes there, although the
    // UTF-8 string itself is below 65,535.
    std::string long_name(40000, 'n');
    // Likewise 200 letters make 400 bytes in UTF-16, over the limit of 255.
    std::string long_language(200, 'l');
    struct Case {
        const char *what;
        asf_tag_t tag;
    };
    asf_tag_t no_name = text_tag(nullptr, "x");
    asf_tag_t bad_type = number_tag("X", 9, 1);
    asf_tag_t short_guid = {};
    short_guid.name = "G";
    short_guid.type = ASF_TAG_GUID;
    short_guid.data = kBytes;
    short_guid.size = 15;
    // The bytes FF and FE occur nowhere in valid UTF-8, so this text cannot be converted.
    asf_tag_t bad_utf8 = text_tag("X", "\xff\xfe");
    asf_tag_t no_text = text_tag("X", nullptr);
    asf_tag_t huge_name = text_tag(long_name.c_str(), "x");
    asf_tag_t huge_language = text_tag("X", "x", 0, long_language.c_str());
    // ASF stream numbers have seven bits, so 127 is the highest and 128 is the first that does not
    // fit.
    asf_tag_t bad_stream = number_tag("X", ASF_TAG_WORD, 1, 128);
    const Case cases[] = {{"no name", no_name},          {"unknown type", bad_type},
                          {"GUID of 15 bytes", short_guid}, {"text not UTF-8", bad_utf8},
                          {"no text", no_text},          {"name over 65,535 bytes", huge_name},
                          {"language over 255 bytes", huge_language}, {"stream 128", bad_stream}};
    // Each bad tag goes through both add and set, and the count must stay at 1 after them: a
    // refused call may not leave part of its work in the list.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(asf_tag_editor_add(ed, &c.tag), ASF_TAGS_INVALID);
        EXPECT_EQ(asf_tag_editor_set(ed, &c.tag), ASF_TAGS_INVALID);
        EXPECT_EQ(asf_tag_editor_count(ed), 1);
    }
    EXPECT_EQ(asf_tag_editor_add(ed, nullptr), ASF_TAGS_INVALID);
    // The editor holds one value, at position 0, so position 5 is out of range, and the tag itself
    // has no name either.
    EXPECT_EQ(asf_tag_editor_replace_at(ed, 5, &no_name), ASF_TAGS_INVALID);
    EXPECT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);  // nothing to write
    asf_tag_editor_close(ed);
    EXPECT_EQ(now(), before);

    struct FileCase {
        const char *what;
        Bytes file;
        int result;
    };
    Bytes bad_ecd = with_data({ecd({ecd_record("A", ASF_TAG_UNICODE, utf16("1"))}, 3)});
    // The Header Object is complete, but the file ends with it.
    Bytes no_data = fixture::header_object({fixture::file_properties(fixture::FileProps())});
    Bytes cut = with_data({});
    // Keeps the 30 bytes of the Header Object's own fields and 10 bytes of the first child, while
    // the size field still gives the full length.
    cut.resize(40);
    const FileCase files[] = {
        {"a tag object that does not decode", bad_ecd, ASF_TAGS_MALFORMED},
        {"no Data Object behind the header", no_data, ASF_TAGS_MALFORMED},
        {"a header cut short", cut, ASF_TAGS_MALFORMED},
        {"not ASF", Bytes(200, 'x'), ASF_TAGS_MALFORMED},
    };
    for (const FileCase &c : files) {
        SCOPED_TRACE(c.what);
        put(c.file);
        // Preset so that the check below sees a result written by this open and not one left from
        // the case before.
        int r = -1;
        EXPECT_EQ(asf_tag_editor_open(path.c_str(), &r), nullptr);
        EXPECT_EQ(r, c.result);
        // A refused file must also be left alone on disk, as open has no reason to write.
        EXPECT_EQ(now(), c.file);
    }
    // A header changed by someone else between open and commit is not
    // overwritten.
    put(with_data({ecd({ecd_record("A", ASF_TAG_UNICODE, utf16("1"))}), padding(50)}));
    // Replacing "1" by "2" keeps the length, and there is padding as well, so the commit could
    // write in place. It has to notice the change on disk before it does.
    ed = open();
    asf_tag_t changed = text_tag("A", "2");
    ASSERT_EQ(asf_tag_editor_set(ed, &changed), ASF_TAGS_OK);
    Bytes theirs = now();
    // One flipped bit and the same file length, so comparing sizes would not reveal it. Byte 40
    // lies ten bytes into the first child, which starts at 30, and so within that child's GUID.
    theirs[40] ^= 1;  // inside the File Properties
    put(theirs);
    EXPECT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_BUSY);
    EXPECT_EQ(now(), theirs);
    asf_tag_editor_close(ed);

    int r = -1;
    EXPECT_EQ(asf_tag_editor_open(dir.path("missing.asf").c_str(), &r), nullptr);
    EXPECT_EQ(r, ASF_TAGS_CANNOT_OPEN);
    EXPECT_EQ(asf_tag_editor_open(nullptr, &r), nullptr);
    // Closing null does nothing. NothingLostTest relies on this when a test has already closed its
    // editor and set the pointer to null.
    asf_tag_editor_close(nullptr);
}

// Corpus files have no padding: a title edit moves the data, which must
// read as before (every media object, its position relative to the data,
// the index), the mode stays, and a second edit then fits the fresh padding.
TEST_F(EditorTest, MovingEditKeepsEveryMediaObjectAndTheIndex) {
    for (const std::string &name : testing_io::corpus_media_files()) {
        SCOPED_TRACE(name);
        Bytes original = testing_io::read_file(testing_io::corpus_path(name));
        put(original);
        // A mode that a newly created file would not normally get, so losing it when the file is
        // replaced shows up in the check below.
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        Media before = media_of(original);
        asf_tag_editor_t *ed = open();
        ASSERT_NE(ed, nullptr);
        // Ends in a check mark (U+2713), three bytes in UTF-8 and one unit in UTF-16, so the text
        // cannot pass through the edit as plain ASCII.
        asf_tag_t t = text_tag("Title", "A title of some length \xe2\x9c\x93");
        ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
        int64_t total = 0;
        auto progress = [](void *user, int64_t done, int64_t all) {
            // Progress may not run past its total. The last value reported stays in the variable
            // that user points to, for the check after the commit.
            EXPECT_LE(done, all);
            *static_cast<int64_t *>(user) = done;
        };
        ASSERT_EQ(asf_tag_editor_commit(ed, progress, &total), ASF_TAGS_OK);
        Bytes moved = now();
        // Progress counts the bytes copied from behind the old header, not the new file's size: a
        // file of 100,000 bytes with a header of 5,000 ends at 95,000.
        EXPECT_EQ(total, static_cast<int64_t>(original.size()) - header_size(original));
        EXPECT_EQ(behind_header(moved), behind_header(original));
        // Beyond the equal bytes, this asks the demuxer, which finds the data through the new
        // header and would go wrong if an offset in it were stale.
        EXPECT_EQ(media_of(moved), before);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_TRUE(strays().empty());
        // The File Properties' File Size follows when it held the length.
        for (const Child &c : children(moved)) {
            // In the File Properties Object the File Size stands at offset 40: 24 bytes of object
            // header, then the 16-byte File ID.
            if (c.row != ASF_File_Properties_Object) continue;
            uint64_t old_field = 0;
            for (const Child &o : children(original))
                if (o.row == ASF_File_Properties_Object) old_field = asfkit::load_le(original.data() + o.start + 40, 8);
            uint64_t field = asfkit::load_le(moved.data() + c.start + 40, 8);
            // The field is brought up to date only if it matched the real length before. A value
            // that was already different is kept as it was, since the editor cannot tell what it
            // was meant to say.
            EXPECT_EQ(field, old_field == original.size() ? moved.size() : old_field);
        }

        asf_tag_t album = text_tag("WM/AlbumTitle", "Album");
        ASSERT_EQ(asf_tag_editor_set(ed, &album), ASF_TAGS_OK);
        ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
        asf_tag_editor_close(ed);
        Bytes again = now();
        // An equal size means the second edit was paid for by padding. The same editor made both
        // commits, so it must have taken up the padding it wrote in the first.
        EXPECT_EQ(again.size(), moved.size());
        EXPECT_EQ(behind_header(again), behind_header(moved));
        std::vector<Tag> tags = read_tags(again);
        EXPECT_NE(std::find(tags.begin(), tags.end(),
                            Tag{"WM/AlbumTitle", 0, "Album", 0, "", ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION}),
                  tags.end());
    }
}

// A moving edit leaves room for the next edits, a cover included: 1 % of
// the file, at least 256 KiB (never more than the file), at most 1 MiB.
TEST(FreshPadding, GrowsWithTheFileWithinItsBounds) {
    // Each row pins one bound. 0 and 1,000 get the floor of 4,096; 10,000 is capped at the file's
    // own size; 1 % of 4,500,000 is 45,000 and is raised to 262,144; 1 % of 50,000,000 is 500,000
    // and stands; 1 % of 700,000,000 is 7,000,000 and is cut to 1 MiB.
    const struct {
        int64_t file, padding;
    } cases[] = {{0, 4096}, {1000, 4096}, {10000, 10000}, {4500000, 256 << 10},
                 {50000000, 500000}, {700000000, 1 << 20}, {int64_t{1} << 40, 1 << 20}};
    for (const auto &c : cases) EXPECT_EQ(asfkit::fresh_padding(c.file), c.padding) << c.file;
    // Moved in place, in at most 32 blocks of at most 8 MiB, fresh_padding at least.
    const struct {
        int64_t file, padding;
    } in_place[] = {{1000, 4096}, {4500000, 256 << 10}, {200000000, 6250000}, {int64_t{1} << 40, 8 << 20}};
    // The value is a 32nd of the file within its bounds: 200,000,000 / 32 is 6,250,000 and stands.
    // 4,500,000 / 32 is 140,625, less than fresh_padding gives, so 262,144 wins. A file of 2^40
    // bytes would give 32 GiB and is cut to 8 MiB.
    for (const auto &c : in_place) EXPECT_EQ(asfkit::in_place_padding(c.file), c.padding) << c.file;
}

TEST_F(EditorTest, CoverAfterAMovingEditFitsTheFreshPadding) {
    Bytes original = testing_io::read_file(testing_io::corpus_path("ff_mpeg4_mp3_p8192.asf"));
    put(original);
    asf_tag_editor_t *ed = open();
    ASSERT_NE(ed, nullptr);
    asf_tag_t t = text_tag("Title", "Moved");
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    const Bytes moved = now();
    // Below the 262,144 bytes a moving edit leaves at least, with room for the rest of the record.
    // Fresh padding is capped by the file's size, so the corpus file used here has to be larger
    // than this picture.
    const Bytes image(200000, 0xAB);
    // Type 3 is the front cover. The picture borrows the bytes of image, which therefore has to
    // outlive the call.
    asf_picture_t cover = {3, "image/jpeg", "", image.data(), static_cast<uint32_t>(image.size()), 0};
    ASSERT_EQ(asf_tag_editor_add_picture(ed, &cover), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    asf_tag_editor_close(ed);
    const Bytes again = now();
    EXPECT_EQ(header_size(again), header_size(moved));  // in place: nothing behind the header moved
    // Compared with the file from before both edits, so neither the move nor the cover may have
    // touched the data.
    EXPECT_EQ(behind_header(again), behind_header(original));
}

// mutagen stores language indexes without a Language List; a list made for
// a new language must not give them that language.
TEST_F(EditorTest, NewLanguageListLeavesIndexesWithoutAListNamingNothing) {
    put(testing_io::read_file(tags_fixture("mutagen_tags.wma")));
    asf_tag_editor_t *ed = open();
    ASSERT_NE(ed, nullptr);
    asf_tag_t t = text_tag("Greeting", "bonjour", 0, "fr-fr");
    ASSERT_EQ(asf_tag_editor_add(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    asf_tag_editor_close(ed);
    std::vector<Tag> tags = read_tags(now());
    auto find = [&tags](const std::string &name) {
        for (const Tag &x : tags)
            if (x.name == name) return x;
        // A name that is not found gives an empty Tag, not an error.
        return Tag{};
    };
    EXPECT_EQ(find("Lang").language, "");  // index 1: an empty entry
    // This also guards the check above it: if the tag were missing, find would return an empty Tag
    // whose language is "" as well.
    EXPECT_EQ(find("Lang").value, "hallo");
    EXPECT_EQ(find("Greeting").language, "fr-fr");
}

// set keeps a value of another language (and the first value where it
// stands, here in the Library); replace_all leaves one value, placed in the
// Extended Content Description.
TEST_F(EditorTest, ReplaceAllReplacesEveryLanguage) {
    // The Header Extension stands ahead of the Extended Content Description, so the Library value
    // is read first. Its language index 1 names "en-us"; the copy in the Extended Content
    // Description has no language.
    const Bytes file = file_with({fixture::header_extension(
                                      {language_list({"", "en-us"}),
                                       meta_object(ASF_Metadata_Library_Object,
                                                   {meta_record("WM/AlbumTitle", ASF_TAG_UNICODE, utf16("Old"), 0, 1)})}),
                                  ecd({ecd_record("WM/AlbumTitle", ASF_TAG_UNICODE, utf16("Old"))})});
    const struct {
        bool all;
        std::vector<Tag> after;
    } cases[] = {
        {false,
         {{"WM/AlbumTitle", 0, "Old", 0, "en-us", ASF_TAG_IN_METADATA_LIBRARY},
          {"WM/AlbumTitle", 0, "New", 0, "", ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION}}},
        {true, {{"WM/AlbumTitle", 0, "New", 0, "", ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.all);
        put(file);
        asf_tag_editor_t *ed = open();
        ASSERT_NE(ed, nullptr);
        // The new value has no language, so for set it matches the copy without one and leaves the
        // "en-us" value alone. For replace_all the language makes no difference.
        asf_tag_t t = text_tag("WM/AlbumTitle", "New");
        ASSERT_EQ(c.all ? asf_tag_editor_replace_all(ed, &t) : asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
        ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
        asf_tag_editor_close(ed);
        // Compares the whole list, so a value left over or one too many fails as much as a wrong
        // one.
        EXPECT_EQ(read_tags(now()), c.after);
    }
}

// An index beyond the file's Language List stays one that names nothing
// when a language is added to the list.
TEST_F(EditorTest, NewLanguageGoesBehindIndexesBeyondTheList) {
    // The list has the entries 0 and 1, so index 3 names nothing. If "de-de" were to become entry
    // 3, the value Beyond would suddenly be German, and the expected empty language below would
    // fail.
    put(file_with({fixture::header_extension(
        {language_list({"", "en-us"}),
         meta_object(ASF_Metadata_Library_Object, {meta_record("Beyond", ASF_TAG_UNICODE, utf16("b"), 0, 3)})})}));
    asf_tag_editor_t *ed = open();
    ASSERT_NE(ed, nullptr);
    asf_tag_t t = text_tag("Greeting", "hallo", 0, "de-de");
    ASSERT_EQ(asf_tag_editor_add(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    asf_tag_editor_close(ed);
    EXPECT_EQ(read_tags(now()), (std::vector<Tag>{{"Beyond", 0, "b", 0, "", ASF_TAG_IN_METADATA_LIBRARY},
                                                  {"Greeting", 0, "hallo", 0, "de-de", ASF_TAG_IN_METADATA_LIBRARY}}));
}

// The Extended Content Description counts its attributes in 16 bits: one
// that holds 65,535 sends a new value to the Metadata Library.
TEST_F(EditorTest, FullExtendedContentDescriptionSendsNewValuesToTheLibrary) {
    // 65,535 is the largest count 16 bits can hold; one more attribute would wrap it to 0. The
    // records are kept tiny, with a one-letter name and no value, so the count is what is full.
    std::vector<Bytes> records(65535, ecd_record("a", ASF_TAG_BYTES, {}));
    put(file_with({ecd(records)}));
    asf_tag_editor_t *ed = open();
    ASSERT_NE(ed, nullptr);
    asf_tag_t t = text_tag("WM/AlbumTitle", "Album");
    ASSERT_EQ(asf_tag_editor_add(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    asf_tag_editor_close(ed);
    std::vector<Tag> tags = read_tags(now());
    // The old values are still there, and the new one is the last, as the Library made for it is
    // read after the Extended Content Description.
    ASSERT_EQ(tags.size(), 65536u);
    EXPECT_EQ(tags.back(), (Tag{"WM/AlbumTitle", 0, "Album", 0, "", ASF_TAG_IN_METADATA_LIBRARY}));
}

// A symbolic link stays one: the file it names is replaced.
TEST_F(EditorTest, MovingEditThroughASymbolicLink) {
    Bytes original = testing_io::read_file(testing_io::corpus_path("ff_wmv2_wmav2.asf"));
    put(original);
    std::string link = dir.path("link.asf");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    int r = -1;
    asf_tag_editor_t *ed = asf_tag_editor_open(link.c_str(), &r);
    ASSERT_NE(ed, nullptr);
    asf_tag_t t = text_tag("Title", "Via the link");
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    asf_tag_editor_close(ed);
    struct stat st;
    // lstat looks at the link itself, where stat would follow it and report a regular file in
    // either case.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Read through the real path, not the link. Had the new file been renamed over the link, this
    // path would still hold the old content and the title check below would fail.
    EXPECT_EQ(behind_header(now()), behind_header(original));
    EXPECT_EQ(read_tags(now()).back().value, "Via the link");
    ::unlink(link.c_str());
}

// The moving edit of one corpus file, and the one file it may leave.
class NothingLostTest : public EditorTest {
protected:
    // Leaves the editor open with the title set but not committed, so each test decides how the
    // commit is to fail. The base SetUp has to run first because it sets path.
    void SetUp() override {
        EditorTest::SetUp();
        original = testing_io::read_file(testing_io::corpus_path("ff_wmv2_wmav2.asf"));
        put(original);
        ed = open();
        ASSERT_NE(ed, nullptr);
        asf_tag_t t = text_tag("Title", "New");
        ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    }
    // ed may be null here, which close accepts.
    void TearDown() override { asf_tag_editor_close(ed); }
    // The path holds the old file or a complete new one; no stray file.
    void expect_old_or_new(int result) {
        Bytes file = now();
        // Not synced is written all the same.
        if (result == ASF_TAGS_OK || result == ASF_TAGS_NOT_SYNCED) {
            // A result that reports a written file must come with the complete data behind the
            // header and with the new title. The title is searched for, so the corpus file's own
            // tags do not matter.
            EXPECT_EQ(behind_header(file), behind_header(original));
            std::vector<Tag> tags = read_tags(file);
            EXPECT_NE(std::find(tags.begin(), tags.end(), Tag{"Title", 0, "New", 0, "", ASF_TAG_IN_CONTENT_DESCRIPTION}),
                      tags.end());
        } else {
            // With any other result the file must equal the old one in every byte, header
            // included: a failed commit may not leave a partial change.
            EXPECT_EQ(file, original) << "result " << result;
        }
        EXPECT_TRUE(strays().empty());
    }
    Bytes original;
    // The editor under test. A test that closes it early sets this to null so that TearDown does
    // not close it twice.
    asf_tag_editor_t *ed = nullptr;
};

using testing_io::StepFailure;
using testing_io::fail_nth_step;

TEST_F(NothingLostTest, EveryStepFailedInTurn) {
    // With 0 no step is made to fail, and the object just counts the steps it sees.
    StepFailure count{0};
    asfkit::EditHooks counting{fail_nth_step, &count};
    // A dry run counts the steps on a copy, then each is failed on the file.
    std::string copy = dir.path("copy.asf");
    // The count is taken on a copy so that the pending edit of ed stays unused for the failing
    // rounds. The copy is deleted before the first expect_old_or_new, as strays() would list it.
    testing_io::write_file(copy, original);
    {
        int r = -1;
        asf_tag_editor_t *dry = asf_tag_editor_open(copy.c_str(), &r);
        asf_tag_t t = text_tag("Title", "New");
        ASSERT_EQ(asf_tag_editor_set(dry, &t), ASF_TAGS_OK);
        ASSERT_EQ(asfkit::commit_tag_edits(dry, nullptr, nullptr, &counting), ASF_TAGS_OK);
        asf_tag_editor_close(dry);
        ::unlink(copy.c_str());
    }
    // Keeps the loop below from passing without having tested anything, as it would if the commit
    // reported no steps.
    ASSERT_GT(count.seen, 4);
    for (long n = 1; n <= count.seen; ++n) {
        SCOPED_TRACE(n);
        // A new counter for each round, so that n is counted from the start of this commit.
        StepFailure f{n};
        asfkit::EditHooks hooks{fail_nth_step, &f};
        // The same editor is used round after round, so a failed commit must leave it fit for
        // another attempt.
        int r = asfkit::commit_tag_edits(ed, nullptr, nullptr, &hooks);
        EXPECT_NE(r, ASF_TAGS_OK);
        expect_old_or_new(r);
    }
    // After all the failures the editor must still be able to finish its work without being opened
    // again.
    EXPECT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    expect_old_or_new(ASF_TAGS_OK);
}

TEST_F(NothingLostTest, EverySystemCallAndAllocationFailedInTurn) {
    for (bool allocations : {false, true}) {
        // The number of calls is not known beforehand, so the loop has no upper bound here and
        // ends by the break below.
        for (long n = 1;; ++n) {
            SCOPED_TRACE(std::string(allocations ? "allocation " : "system call ") + std::to_string(n));
            if (allocations) asfkit::test_fail_allocation_at(n);
            else asfkit::test_fail_sys_call_at(n, false);
            int r = asf_tag_editor_commit(ed, nullptr, nullptr);
            // The count is read and the failures are switched off before the checks, because those
            // read the file through the library again and could otherwise run into the armed
            // failure.
            long made = allocations ? asfkit::test_allocation_count() : asfkit::test_sys_call_count();
            asfkit::test_fail_allocation_at(0);
            asfkit::test_fail_sys_call_at(0, false);
            expect_old_or_new(r);
            // After any other result the file is still the old one and the edit still pending, so
            // the next round can use the same editor as it is.
            if (r == ASF_TAGS_OK || r == ASF_TAGS_NOT_SYNCED) {
                // Written (a failure while the editor read the result back
                // does not undo it): back to the old file and the edit.
                put(original);
                // The editor holds the state of the file it wrote, which put() has just replaced,
                // so a new one is opened on the restored file and given the edit again.
                asf_tag_editor_close(ed);
                ed = open();
                asf_tag_t t = text_tag("Title", "New");
                ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
                // If the commit made 12 calls and n is 13, nothing failed in this round and each
                // call has had its turn. A commit that succeeds although its nth call failed has
                // made at least n calls, so the loop goes on.
                if (made < n) break;  // nothing was failed: every call has been
            }
        }
    }
}

// In a child process: a file size limit below the new file, and a kill
// between the synced temporary file and the rename.
int in_child(void (*body)(const std::string &), const std::string &path) {
    // The body runs in a process of its own, so that resource limits, signal settings and a kill
    // do not reach the test runner. It is a plain function pointer, so it takes lambdas without
    // captures, and the path is passed as an argument.
    pid_t pid = fork();
    if (pid == 0) {
        body(path);
        // _exit skips the static destructors and the flushing of buffers inherited from the
        // parent, and keeps the child from running on into the rest of the tests.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The raw wait status, to be taken apart with the WIF macros, so the caller can tell an exit
    // code from a death by signal.
    return status;
}

TEST_F(NothingLostTest, FileSizeLimitAndKillBeforeTheRename) {
    // Each child opens an editor of its own on the file, so the one from SetUp is given up first.
    asf_tag_editor_close(ed);
    ed = nullptr;
    int status = in_child(
        [](const std::string &p) {
            // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit
            // fail with an error that the editor has to handle and report.
            signal(SIGXFSZ, SIG_IGN);
            // The limit of 20,000 bytes must lie below the size of the new file, or the commit
            // would succeed. It applies to the child alone and ends with it.
            struct rlimit limit = {20000, 20000};
            setrlimit(RLIMIT_FSIZE, &limit);
            int r = -1;
            asf_tag_editor_t *e = asf_tag_editor_open(p.c_str(), &r);
            asf_tag_t t = text_tag("Title", "New");
            asf_tag_editor_set(e, &t);
            r = asf_tag_editor_commit(e, nullptr, nullptr);
            // The outcome travels to the parent as the exit code: 0 for the expected failure, 1
            // for anything else, success included.
            _exit(r == ASF_TAGS_IO_FAILED ? 0 : 1);
        },
        path);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Beyond the untouched file, this requires that the partly written temporary file has been
    // removed.
    expect_old_or_new(ASF_TAGS_IO_FAILED);

    status = in_child(
        [](const std::string &p) {
            int r = -1;
            asf_tag_editor_t *e = asf_tag_editor_open(p.c_str(), &r);
            asf_tag_t t = text_tag("Title", "New");
            asf_tag_editor_set(e, &t);
            asfkit::EditHooks kill_at_rename{[](void *, asfkit::EditStep step) {
                                                 // The step is announced before it is carried out, so
                                                 // at this moment the temporary file is complete and
                                                 // the path still names the old file. SIGKILL cannot
                                                 // be caught, so no cleanup runs.
                                                 if (step == asfkit::EditStep::kRename) ::kill(::getpid(), SIGKILL);
                                                 // Zero lets the earlier steps go ahead.
                                                 return 0;
                                             },
                                             nullptr};
            asfkit::commit_tag_edits(e, nullptr, nullptr, &kill_at_rename);
        },
        path);
    // If the commit returned without reaching the rename, in_child would end the child with exit
    // code 0 and this check would fail.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_EQ(now(), original);
    // What a kill leaves besides: the complete temporary file, named so.
    std::vector<std::string> left = strays();
    // Here a leftover is expected, unlike after an ordinary failure, because the killed process
    // could not remove it.
    ASSERT_EQ(left.size(), 1u);
    // rfind with position 0 tests for a prefix; the rest of the name is left open. The file lies
    // in the same directory as the target, which a rename needs to replace it in one step, as it
    // cannot cross file systems.
    EXPECT_EQ(left[0].rfind(".file.asf.asfkit-", 0), 0u);
    ::unlink(dir.path(left[0]).c_str());
}

}  // namespace

// The well-known meanings on a file that holds copies under several names
// (as ffmpeg and TagLib leave them) and two pictures: what a name means,
// which value a reader shows, and what an edit by meaning leaves.
class MeaningTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // Each value can be told apart later. WM/Track counts from 0, so its 3 and the text "4" of
        // track mean the same track. The pictures have the types 3, 4 and 3 and the sizes 2, 3 and
        // 1, so a result shows which of the two front covers is left. The padding leaves room for
        // the edits.
        put(with_data({fixture::content_description({utf16("Old"), {}, {}, {}, {}, {}}),
                       ecd({ecd_record("title", ASF_TAG_UNICODE, utf16("Old")),
                            ecd_record("WM/Year", ASF_TAG_UNICODE, utf16("")),
                            ecd_record("date", ASF_TAG_UNICODE, utf16("1999")),
                            ecd_record("WM/Track", ASF_TAG_DWORD, u32le(3)),
                            ecd_record("track", ASF_TAG_UNICODE, utf16("4")),
                            ecd_record("WM/Picture", ASF_TAG_BYTES, picture_value(3, "image/png", "", {1, 2})),
                            ecd_record("WM/Picture", ASF_TAG_BYTES, picture_value(4, "image/png", "", {1, 2, 3})),
                            ecd_record("WM/Picture", ASF_TAG_BYTES, picture_value(3, "image/png", "", {1}))}),
                       padding(4000)}));
    }
    // The whole file's values as "name=value" in file order; a picture as
    // "WM/Picture=TYPE/SIZE".
    std::vector<std::string> values() {
        std::vector<std::string> out;
        for (const Tag &t : read_tags(now())) {
            std::string v = t.value;
            if (t.name == "WM/Picture") {
                // A picture value begins with one byte for the type, then the length of the image
                // data as 32 bits little-endian. The cast to unsigned keeps high bytes from
                // turning negative.
                const auto *b = reinterpret_cast<const uint8_t *>(t.value.data());
                v = std::to_string(b[0]) + "/" + std::to_string(asfkit::load_le(b + 1, 4));
            }
            // The "#" marks a DWORD, so that the number 3 and the text "3" do not look the same in
            // a comparison.
            out.push_back(t.name + "=" + (t.type == ASF_TAG_DWORD ? "#" : "") + v);
        }
        return out;
    }
};

TEST_F(MeaningTest, NamesAndTheValueShown) {
    const struct {
        const char *name;
        int meaning;
    } names[] = {{"title", ASF_MEANING_TITLE},   {"TITLE", ASF_MEANING_TITLE},      {"WM/AlbumTitle", ASF_MEANING_ALBUM},
                 {"album artist", ASF_MEANING_ALBUM_ARTIST}, {"Album_Artist", ASF_MEANING_ALBUM_ARTIST},
                 {"date", ASF_MEANING_YEAR},     {"Author", ASF_MEANING_ARTIST},    {"cover", ASF_MEANING_COVER},
                 {"WM/Picture", ASF_MEANING_COVER}, {"WM/Track", -1},               {"titles", -1},
                 {"", -1}};
    // The table shows how names are matched: letter case makes no difference, a space or an
    // underscore may stand in "album artist", and a longer word such as "titles" does not match.
    // WM/Track has no meaning by name, although the track meaning refers to it as its count from
    // 0.
    for (const auto &n : names) EXPECT_EQ(asf_tag_meaning_of(n.name), n.meaning) << n.name;
    EXPECT_EQ(asf_tag_meaning_of(nullptr), -1);
    EXPECT_EQ(asf_tag_meaning(ASF_MEANING_COUNT), nullptr);
    EXPECT_EQ(asf_tag_meaning(-1), nullptr);
    EXPECT_STREQ(asf_tag_meaning(ASF_MEANING_TRACK)->zero_based, "WM/Track");
    EXPECT_TRUE(asf_tag_meaning(ASF_MEANING_COMMENT)->text_only);
    EXPECT_FALSE(asf_tag_meaning(ASF_MEANING_ALBUM)->text_only);

    testing_io::MemoryIo mem(now());
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    // Gives the stored name of the value chosen for a meaning, which tells the copies apart where
    // their values are alike, or "-" if the file has none.
    auto shown = [&](int meaning) {
        int i = asf_tag_find_meaning(ctx, meaning);
        return i < 0 ? std::string("-") : std::string(asf_tag_peek(ctx, i)->name);
    };
    EXPECT_EQ(shown(ASF_MEANING_TITLE), "Title");
    EXPECT_EQ(shown(ASF_MEANING_YEAR), "date");   // an empty WM/Year is passed over
    // WM/Track comes earlier in the file but is passed over in favour of the copy that counts from
    // 1.
    EXPECT_EQ(shown(ASF_MEANING_TRACK), "track");
    EXPECT_EQ(shown(ASF_MEANING_ALBUM), "-");
    EXPECT_EQ(shown(ASF_MEANING_COVER), "WM/Picture");
    // The tag index in the picture list and the one found by meaning must point to the same value.
    EXPECT_EQ(asf_tag_find_meaning(ctx, ASF_MEANING_COVER), asf_picture_peek(ctx, 0)->tag);
    EXPECT_EQ(asf_picture_cover(ctx), 0);          // the first front cover
    EXPECT_EQ(asf_tag_find_meaning(ctx, ASF_MEANING_COUNT), -1);
    // The track counted from 0 shows as one more; every other value as stored.
    uint64_t number = 0;
    EXPECT_EQ(asf_tag_meaning_shown_number(ctx, ASF_MEANING_TRACK, asf_tag_find(ctx, "WM/Track", 0), &number), 1);
    EXPECT_EQ(number, 4u);  // a DWORD 3
    // Set back to 0 so that the last check can show that the calls which return 0 do not write to
    // it.
    number = 0;
    EXPECT_EQ(asf_tag_meaning_shown_number(ctx, ASF_MEANING_TRACK, asf_tag_find_meaning(ctx, ASF_MEANING_TRACK), &number), 0);
    EXPECT_EQ(asf_tag_meaning_shown_number(ctx, ASF_MEANING_TITLE, asf_tag_find(ctx, "WM/Track", 0), &number), 0);
    EXPECT_EQ(asf_tag_meaning_shown_number(ctx, ASF_MEANING_TRACK, -1, &number), 0);
    // The count is the first index past the end, the counterpart to the -1 above.
    EXPECT_EQ(asf_tag_meaning_shown_number(ctx, ASF_MEANING_TRACK, asf_tag_count(ctx), &number), 0);
    EXPECT_EQ(number, 0u);
    asf_destroy(ctx);
}

TEST_F(MeaningTest, EditsChangeEveryCopy) {
    // No name is given, since an edit by meaning decides itself under which names the value is
    // stored.
    const asf_tag_t text = text_tag(nullptr, "New");
    const asf_tag_t empty = text_tag(nullptr, "");
    const asf_tag_t nine = number_tag(nullptr, ASF_TAG_DWORD, 9);
    const asf_picture_t front = {3, "image/png", "", reinterpret_cast<const uint8_t *>("\x89PNG"), 4, 0};
    // C0 AF is an overlong form that UTF-8 forbids, so the MIME type cannot be converted and the
    // picture must be refused.
    const asf_picture_t bad_mime = {3, "\xC0\xAF", "", reinterpret_cast<const uint8_t *>("\x89PNG"), 4, 0};
    const std::vector<std::string> kPictures = {"WM/Picture=3/2", "WM/Picture=4/3", "WM/Picture=3/1"};
    // The values of SetUp in file order without the pictures; with_pictures puts those behind,
    // which gives the state of an unedited file.
    const std::vector<std::string> kUntouched = {"Title=Old", "title=Old", "WM/Year=", "date=1999", "WM/Track=#3",
                                                 "track=4"};
    auto with_pictures = [&](std::vector<std::string> v) {
        v.insert(v.end(), kPictures.begin(), kPictures.end());
        return v;
    };
    const struct {
        const char *name;
        // A std::function and not a function pointer, because the edits capture the tags and
        // pictures above.
        std::function<int(asf_tag_editor_t *)> edit;
        int result;
        std::vector<std::string> after;
    } cases[] = {
        {"title: the Content Description and the copy",
         [&](asf_tag_editor_t *ed) { return asf_tag_editor_set_meaning(ed, ASF_MEANING_TITLE, &text); }, ASF_TAGS_OK,
         [&] {
             auto v = with_pictures({"Title=New", "WM/Year=", "date=1999", "WM/Track=#3", "track=4"});
             // The Content Description keeps its title in a fixed place, so "Title" stays first,
             // while the copy moves to the end, behind the pictures.
             v.push_back("title=New");  // replaced values go behind the others
             return v;
         }()},
        {"track as a number: the copy too, the count from 0 goes",
         [&](asf_tag_editor_t *ed) { return asf_tag_editor_set_meaning(ed, ASF_MEANING_TRACK, &nine); }, ASF_TAGS_OK,
         [&] {
             auto v = with_pictures({"Title=Old", "title=Old", "WM/Year=", "date=1999"});
             // The copy was the text "4" and becomes a DWORD like the new value. WM/TrackNumber is
             // created although the file did not have it, and WM/Track is gone, as its 3 would now
             // contradict the 9.
             v.insert(v.end(), {"WM/TrackNumber=#9", "track=#9"});
             return v;
         }()},
        {"year set to empty text removes every copy",
         [&](asf_tag_editor_t *ed) { return asf_tag_editor_set_meaning(ed, ASF_MEANING_YEAR, &empty); }, ASF_TAGS_OK,
         with_pictures({"Title=Old", "title=Old", "WM/Track=#3", "track=4"})},
        {"track removed with its count from 0",
         [&](asf_tag_editor_t *ed) { return asf_tag_editor_remove_meaning(ed, ASF_MEANING_TRACK, nullptr); },
         ASF_TAGS_OK, with_pictures({"Title=Old", "title=Old", "WM/Year=", "date=1999"})},
        {"the cover removed: every front cover, not the back one",
         [&](asf_tag_editor_t *ed) { return asf_tag_editor_remove_meaning(ed, ASF_MEANING_COVER, nullptr); },
         ASF_TAGS_OK, [&] { auto v = kUntouched; v.push_back("WM/Picture=4/3"); return v; }()},
        {"a new front cover replaces both, the back one stays",
         [&](asf_tag_editor_t *ed) { return asf_tag_editor_set_cover(ed, &front); }, ASF_TAGS_OK,
         [&] { auto v = kUntouched; v.push_back("WM/Picture=4/3"); v.push_back("WM/Picture=3/4"); return v; }()},
        {"a title that is not text", [&](asf_tag_editor_t *ed) { return asf_tag_editor_set_meaning(ed, ASF_MEANING_TITLE, &nine); },
         ASF_TAGS_INVALID, with_pictures(kUntouched)},
        {"the cover through set_meaning",
         [&](asf_tag_editor_t *ed) { return asf_tag_editor_set_meaning(ed, ASF_MEANING_COVER, &text); },
         ASF_TAGS_INVALID, with_pictures(kUntouched)},
        {"a cover the editor refuses keeps the old ones",
         [&](asf_tag_editor_t *ed) { return asf_tag_editor_set_cover(ed, &bad_mime); }, ASF_TAGS_INVALID,
         with_pictures(kUntouched)},
        {"a meaning out of range",
         [&](asf_tag_editor_t *ed) { return asf_tag_editor_remove_meaning(ed, ASF_MEANING_COUNT, nullptr); },
         ASF_TAGS_INVALID, with_pictures(kUntouched)},
    };
    const Bytes original = now();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same file, so none depends on the edits of the one before.
        put(original);
        asf_tag_editor_t *ed = open();
        ASSERT_NE(ed, nullptr);
        EXPECT_EQ(c.edit(ed), c.result);
        // Committed after refused edits too. If a refused cover had already cost the old ones
        // their place in the editor, the commit would write that loss and the comparison below
        // would show it.
        ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
        asf_tag_editor_close(ed);
        EXPECT_EQ(values(), c.after);
    }
}
