// Tags and pictures read from a context: files written by mutagen and
// ffmpeg (tests/tags, made by make_fixtures.py), the corpus, and crafted
// headers with what those writers never produce.
#include <asfkit/asfkit.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/asf_writer.h"
#include "support/header_objects.h"
#include "support/memory_io.h"
#include "support/tag_objects.h"
#include "xmedia/alloc.h"

namespace {

using fixture::Bytes;
using fixture::Writer;
using namespace fixture::tags;


// A file in memory with a context over it (the header is not parsed: the
// tag accessors do not need it).
struct Tagged {
    // The context reads through mem, so mem has to be declared before ctx: it is then built first,
    // and it is still alive when the destructor body destroys the context.
    explicit Tagged(const Bytes &file) : mem(file), ctx(asf_create(mem.io(), nullptr)) {}
    ~Tagged() { asf_destroy(ctx); }
    // A failed tag read and a missing name both come back as null. The pointer belongs to the
    // context and must not be used after it is gone.
    const asf_tag_t *find(const char *name, int from = 0) {
        int i = asf_tag_find(ctx, name, from);
        return i < 0 ? nullptr : asf_tag_at(ctx, i);
    }
    // A count of -1 skips the loop, so a failed read shows up as an empty list in the comparison.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (int i = 0; i < asf_tag_count(ctx); ++i) out.push_back(asf_tag_at(ctx, i)->name);
        return out;
    }
    testing_io::MemoryIo mem;
    asf_context_t *ctx;
};

TEST(TagsRead, MutagenFixtureEveryTypeLanguageStreamAndPicture) {
    Tagged t(testing_io::read_file(tags_fixture("mutagen_tags.wma")));
    // Rules out both -1, a failed read, and 0, a file without tags, before single tags are looked
    // at.
    ASSERT_GT(asf_tag_count(t.ctx), 0);

    const asf_tag_t *title = t.find("Title");
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->text, "Mutagen t\xc3\xaftle");
    EXPECT_EQ(title->object, ASF_TAG_IN_CONTENT_DESCRIPTION);
    // The character behind "Album" lies outside the 16-bit range. UTF-16 stores it as two units,
    // D83C and DFB5, which have to be joined into one UTF-8 sequence of four bytes.
    EXPECT_STREQ(t.find("WM/AlbumTitle")->text, "Album \xf0\x9f\x8e\xb5");

    struct Number {
        const char *name;
        int type;
        uint64_t value;
        int stream;
        int object;
    };
    // The values sit at edges: 65535 is the largest WORD, the QWORD has eight different bytes so
    // that a swapped or cut one shows, and the two BOOLs cover both states. The attributes tied to
    // stream 1 are expected in the Metadata Object, those for the whole file in the Extended
    // Content Description.
    const Number numbers[] = {
        {"WM/TrackNumber", ASF_TAG_DWORD, 3, 0, ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION},
        {"IsVBR", ASF_TAG_BOOL, 1, 0, ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION},
        {"Flag2", ASF_TAG_BOOL, 0, 1, ASF_TAG_IN_METADATA},
        {"Big", ASF_TAG_QWORD, 0x0123456789ABCDEFull, 0, ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION},
        {"Small", ASF_TAG_WORD, 65535, 0, ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION},
        {"PerStream", ASF_TAG_DWORD, 5, 1, ASF_TAG_IN_METADATA},
    };
    for (const Number &n : numbers) {
        SCOPED_TRACE(n.name);
        const asf_tag_t *tag = t.find(n.name);
        ASSERT_NE(tag, nullptr);
        EXPECT_EQ(tag->type, n.type);
        EXPECT_EQ(tag->number, n.value);
        EXPECT_EQ(tag->stream, n.stream);
        EXPECT_EQ(tag->object, n.object);
        EXPECT_EQ(tag->text, nullptr);
    }

    // Two values of one name: mutagen puts the second into the Metadata
    // Library, which stands first in its files (in the Header Extension).
    const asf_tag_t *genre = t.find("WM/Genre");
    ASSERT_NE(genre, nullptr);
    // The search goes on one past the first hit. The check above matters here: had the first
    // lookup given -1, this one would start at 0 again and prove nothing about a second value.
    const asf_tag_t *genre2 = t.find("WM/Genre", asf_tag_find(t.ctx, "WM/Genre", 0) + 1);
    ASSERT_NE(genre2, nullptr);
    EXPECT_STREQ(genre->text, "Pop");
    EXPECT_EQ(genre->object, ASF_TAG_IN_METADATA_LIBRARY);
    EXPECT_STREQ(genre2->text, "Rock");
    EXPECT_EQ(genre2->object, ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION);

    const asf_tag_t *id = t.find("Id");
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->type, ASF_TAG_GUID);
    EXPECT_EQ(id->object, ASF_TAG_IN_METADATA_LIBRARY);
    // The size has to be right before the loop reads 16 bytes. They are expected as 0 to 15 in
    // order, so a GUID value is handed out as raw bytes with no field swapped.
    ASSERT_EQ(id->size, 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(id->data[i], i);

    const asf_tag_t *large = t.find("LargeBlob");
    ASSERT_NE(large, nullptr);
    // 70000 bytes do not fit the 16-bit value length of an Extended Content Description record, so
    // a value like this needs the 32-bit length of the Library.
    EXPECT_EQ(large->size, 70000u);
    EXPECT_EQ(large->object, ASF_TAG_IN_METADATA_LIBRARY);

    // mutagen stores a language index without a Language List.
    const asf_tag_t *lang = t.find("Lang");
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(lang->language_index, 1);
    EXPECT_EQ(lang->language, nullptr);
    EXPECT_STREQ(lang->text, "hallo");

    ASSERT_EQ(asf_picture_count(t.ctx), 3);
    struct Pic {
        int type;
        const char *mime;
        const char *desc;
        uint32_t size;
        int object;
    };
    // File order: the second and the large one in the Library, the first in
    // the Extended Content Description behind it.
    const Pic pics[] = {{4, "image/jpeg", "", 200, ASF_TAG_IN_METADATA_LIBRARY},
                        {0, "image/jpeg", "large", 70000, ASF_TAG_IN_METADATA_LIBRARY},
                        {3, "image/png", "Front \xe2\x9c\x93", 300, ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const asf_picture_t *p = asf_picture_at(t.ctx, i);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->picture_type, pics[i].type);
        EXPECT_STREQ(p->mime, pics[i].mime);
        EXPECT_STREQ(p->description, pics[i].desc);
        EXPECT_EQ(p->size, pics[i].size);
        const asf_tag_t *owner = asf_tag_at(t.ctx, p->tag);
        ASSERT_NE(owner, nullptr);
        EXPECT_STREQ(owner->name, "WM/Picture");
        EXPECT_EQ(owner->object, pics[i].object);
        // The image is the tail of the tag's value, and the picture points into that value instead
        // of holding a copy. For the first one, type (1), length (4), MIME type (22) and empty
        // description (2) take 29 bytes, so its 200 image bytes start at offset 29.
        EXPECT_EQ(p->data, owner->data + (owner->size - p->size));
    }
    // An index outside the list gives null, on either side. Other tests lean on this when they
    // pass the result of a failed asf_tag_find straight to asf_tag_at.
    EXPECT_EQ(asf_picture_at(t.ctx, 3), nullptr);
    EXPECT_EQ(asf_tag_at(t.ctx, -1), nullptr);
    EXPECT_EQ(asf_tag_at(t.ctx, asf_tag_count(t.ctx)), nullptr);
}

TEST(TagsRead, FfmpegFixtureTitleCopiesAndPerStreamValues) {
    Tagged t(testing_io::read_file(tags_fixture("ff_tags.wma")));
    // The two lookups differ only in the case of the first letter and must reach different tags,
    // one in each object, holding the same text.
    const asf_tag_t *cd = t.find("Title");
    const asf_tag_t *copy = t.find("title");
    ASSERT_NE(cd, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(cd->object, ASF_TAG_IN_CONTENT_DESCRIPTION);
    EXPECT_EQ(copy->object, ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION);
    EXPECT_STREQ(cd->text, copy->text);
    const asf_tag_t *aspect = t.find("AspectRatioX");
    ASSERT_NE(aspect, nullptr);
    EXPECT_EQ(aspect->object, ASF_TAG_IN_METADATA);
    EXPECT_EQ(aspect->stream, 2);
    EXPECT_EQ(aspect->type, ASF_TAG_DWORD);
}

TEST(TagsRead, CorpusTitlesAgreeWithTheContentDescription) {
    for (const std::string &name : testing_io::corpus_media_files()) {
        SCOPED_TRACE(name);
        fixture::Parsed p(testing_io::read_file(testing_io::corpus_path(name)), asf_utf16le_to_utf8);
        int n = asf_tag_count(p.ctx);
        // Zero is allowed, since a corpus file may carry no tags at all. Only a failed read is an
        // error here.
        ASSERT_GE(n, 0);
        char *title = asf_meta_title_utf8(p.ctx);
        int i = asf_tag_find(p.ctx, "Title", 0);
        // An empty title promises no tag, so the two ways of reading are compared only where the
        // Content Description gives some text.
        if (title[0] != '\0') {
            ASSERT_GE(i, 0);
            EXPECT_STREQ(asf_tag_at(p.ctx, i)->text, title);
        }
        // The string is the caller's to free only when the file has a title. It can be read in
        // either case, as the test above does, but without a title it must not be freed.
        if (asf_meta_has_title(p.ctx)) std::free(title);
    }
    // GStreamer's header counts fewer children than it holds; the walk goes
    // by sizes and finds its Extended Content Description behind them.
    fixture::Parsed gst(testing_io::read_file(testing_io::corpus_path("gst_mp3_meta.wma")));
    // If the name is missing, the -1 goes into asf_tag_at, which gives null, and the check below
    // reports it.
    const asf_tag_t *album_artist = asf_tag_at(gst.ctx, asf_tag_find(gst.ctx, "WM/AlbumArtist", 0));
    ASSERT_NE(album_artist, nullptr);
    EXPECT_EQ(album_artist->object, ASF_TAG_IN_EXTENDED_CONTENT_DESCRIPTION);
    int cd_title = asf_tag_find(gst.ctx, "Title", 0);
    // Starting behind the first title makes sure that the second hit is another tag and not the
    // same one found again.
    int ecd_title = asf_tag_find(gst.ctx, "Title", cd_title + 1);
    ASSERT_GE(ecd_title, 0);
    EXPECT_STREQ(asf_tag_at(gst.ctx, cd_title)->text, asf_tag_at(gst.ctx, ecd_title)->text);
}

TEST(TagsRead, FileOrderAcrossObjectsAndLanguages) {
    // Of the five Content Description strings only the first and the fourth are filled, and the
    // empty ones must not turn into tags. The BOOL in the Extended Content Description takes four
    // bytes, while the Metadata records store theirs in two.
    Bytes file = file_with({
        fixture::content_description({utf16("T"), {}, {}, utf16("D"), {}, {}}),
        ecd({ecd_record("A", ASF_TAG_UNICODE, utf16("a")), ecd_record("B", ASF_TAG_BOOL, u32le(1))}),
        fixture::header_extension({
            meta_object(ASF_Metadata_Library_Object,
                        {meta_record("L", ASF_TAG_UNICODE, utf16("x"), 0, 1),
                         meta_record("G", ASF_TAG_GUID, Bytes(16, 7), 0, 0)}),
            language_list({"", "en-us"}),
            meta_object(ASF_Metadata_Object, {meta_record("M", ASF_TAG_WORD, Writer().u16(9), 3)}),
        }),
    });
    Tagged t(file);
    EXPECT_EQ(t.names(), (std::vector<std::string>{"Title", "Description", "A", "B", "L", "G", "M"}));
    // The Language List stands after the attribute that names it.
    EXPECT_STREQ(t.find("L")->language, "en-us");
    // G names language 0, which is in the list but is an empty string, and that too is given as no
    // language.
    EXPECT_EQ(t.find("G")->language, nullptr);
    EXPECT_EQ(t.find("M")->stream, 3);
    EXPECT_EQ(t.find("M")->number, 9u);
    EXPECT_EQ(asf_tag_find(t.ctx, "title", 0), -1);  // names are exact
    // A is the third name, at index 2, so a search from 3 passes it by: the start index is the
    // first one looked at.
    EXPECT_EQ(asf_tag_find(t.ctx, "A", 3), -1);
}

// Every case is a header with one bad tag object between two good ones: the
// bad object gives nothing, the others are read, and asf_parseheader_only
// keeps the result it had before tags were read (tags are not its business).
TEST(TagsRead, BadObjectsGiveNothingAndTheRestIsRead) {
    struct Case {
        const char *what;
        Bytes object;
    };
    const Bytes good_value = utf16("v");
    // The cases fall into three groups. Some claim more than there is: 2 records for 1, a name of
    // 200 bytes for 4, an image of 500 bytes for 10. Some break the two-byte units of UTF-16, with
    // a name of 3 bytes or a string of 3. The rest give a type a size it cannot have: a BOOL is
    // four bytes in the Extended Content Description but two in a Metadata record, so each is
    // tried with the other's size.
    const Case cases[] = {
        {"ECD count beyond the object", ecd({ecd_record("X", ASF_TAG_UNICODE, good_value)}, 2)},
        {"ECD name length beyond the object", ecd({ecd_record("X", ASF_TAG_UNICODE, good_value, 200)})},
        {"ECD value length beyond the object", ecd({ecd_record("X", ASF_TAG_UNICODE, good_value, -1, 300)})},
        {"ECD odd name length", ecd({ecd_record("X", ASF_TAG_BYTES, Bytes(4, 0), 3)})},
        {"ECD odd string length", ecd({ecd_record("X", ASF_TAG_UNICODE, Bytes(3, 'a'))})},
        {"ECD BOOL of two bytes", ecd({ecd_record("X", ASF_TAG_BOOL, Bytes(2, 0))})},
        {"ECD DWORD of two bytes", ecd({ecd_record("X", ASF_TAG_DWORD, Bytes(2, 0))})},
        {"ECD unknown type", ecd({ecd_record("X", 9, Bytes(2, 0))})},
        {"ECD picture with an unterminated MIME type",
         ecd({ecd_record("WM/Picture", ASF_TAG_BYTES, picture_value(3, "image/png", "", {}, false))})},
        {"ECD picture longer than its value",
         ecd({ecd_record("WM/Picture", ASF_TAG_BYTES,
                         Writer().u8(3).u32(500).utf16("image/png").utf16("").bytes(Bytes(10, 1)))})},
        {"Metadata BOOL of four bytes",
         fixture::header_extension({meta_object(ASF_Metadata_Object, {meta_record("X", ASF_TAG_BOOL, u32le(1), 1)})})},
        {"Library value length beyond the object",
         fixture::header_extension({meta_object(ASF_Metadata_Library_Object,
                                                {meta_record("X", ASF_TAG_BYTES, Bytes(4, 0), 0, 0, 0x7FFFFFFF)})})},
        {"Content Description string beyond the object",
         fixture::content_description({utf16("T"), {}, {}, {}, {}, {2000, 0, 0, 0, 0}})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The bad object stands in the middle, so a reader that stops at it loses After, and one
        // that drops everything loses Before as well.
        Bytes file = file_with({ecd({ecd_record("Before", ASF_TAG_UNICODE, good_value)}), c.object,
                                fixture::header_extension({meta_object(
                                    ASF_Metadata_Object, {meta_record("After", ASF_TAG_WORD, Writer().u16(1), 1)})})});
        // This context parses the same bytes without reading tags first, and its result is the
        // reference for the parse below.
        fixture::Parsed before(file);
        Tagged t(file);
        // An object is dropped whole. In the first case the record X is itself well formed, yet it
        // must not appear, because the count promises another one behind it.
        EXPECT_EQ(t.names(), (std::vector<std::string>{"Before", "After"}));
        EXPECT_EQ(asf_picture_count(t.ctx), 0);
        int64_t data_size = 0;
        // The header is parsed on the context that has already read the tags, so this also shows
        // that the tag read leaves nothing behind that changes the parse.
        EXPECT_EQ(asf_parseheader_only(t.ctx, &data_size), before.result);
    }
}

// Other readers take every attribute of a Metadata Library whose language
// index lies beyond the Language List: so does the context, with no
// language for that one.
TEST(TagsRead, LanguageBeyondTheListNamesNoLanguage) {
    // An image of 68000 bytes is beyond a 16-bit length, so the 32-bit one of the Library record
    // is used here as well.
    const Bytes cover = picture_value(3, "image/png", "", Bytes(68000, 7));
    Bytes file = file_with({fixture::header_extension(
        {language_list({"", "en-us"}),
         meta_object(ASF_Metadata_Library_Object,
                     {meta_record("Known", ASF_TAG_UNICODE, utf16("k"), 0, 1),
                      meta_record("Beyond", ASF_TAG_UNICODE, utf16("b"), 0, 2),
                      meta_record("WM/Picture", ASF_TAG_BYTES, cover, 0, 9)})})});
    Tagged t(file);
    // The list has two entries, so index 1 is the last with a name and 2 the first beyond it. The
    // picture's 9 is further out, and the picture has to survive all the same.
    ASSERT_EQ(t.names(), (std::vector<std::string>{"Known", "Beyond", "WM/Picture"}));
    EXPECT_STREQ(t.find("Known")->language, "en-us");
    const asf_tag_t *beyond = t.find("Beyond");
    EXPECT_EQ(beyond->language, nullptr);
    // The index is kept as stored even though no language answers to it.
    EXPECT_EQ(beyond->language_index, 2);
    EXPECT_STREQ(beyond->text, "b");
    ASSERT_EQ(asf_picture_count(t.ctx), 1);
    EXPECT_EQ(asf_picture_at(t.ctx, 0)->size, 68000u);
}

// asf_picture_read copies an image in blocks without holding it: a large
// one from the stream (the position restored), a small one from the store,
// and from the record once asf_picture_at read it.
TEST(TagsRead, PictureReadInBlocks) {
    Bytes image(68000), small(100);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i + 1);
    Bytes file = file_with({fixture::header_extension({meta_object(
        ASF_Metadata_Library_Object, {meta_record("WM/Picture", ASF_TAG_BYTES, picture_value(3, "image/png", "", image), 0, 0),
                                      meta_record("WM/Picture", ASF_TAG_BYTES, picture_value(4, "image/png", "", small), 0, 0)})})});
    Tagged t(file);
    ASSERT_EQ(asf_picture_count(t.ctx), 2);
    const Bytes *want[2] = {&image, &small};
    for (int pass = 0; pass < 2; ++pass) {  // from the stream or store, then from the record
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(pass * 10 + i);
            const int64_t pos = xmedia_io_seek(t.mem.io(), 0, SEEK_CUR);
            Bytes got;
            uint8_t block[1000];
            for (int64_t at = 0;;) {
                int64_t n = asf_picture_read(t.ctx, i, at, block, sizeof block);
                ASSERT_GE(n, 0);
                if (n == 0) break;
                got.insert(got.end(), block, block + n);
                at += n;
            }
            EXPECT_EQ(got, *want[i]);
            EXPECT_EQ(xmedia_io_seek(t.mem.io(), 0, SEEK_CUR), pos);
            EXPECT_EQ(asf_picture_read(t.ctx, i, static_cast<int64_t>(want[i]->size()) + 5, block, 1), 0);
            if (pass == 0) {
                ASSERT_NE(asf_picture_at(t.ctx, i), nullptr);
            }
        }
    }
    uint8_t b;
    EXPECT_EQ(asf_picture_read(t.ctx, 2, 0, &b, 1), -1);
    EXPECT_EQ(asf_picture_read(t.ctx, -1, 0, &b, 1), -1);
    EXPECT_EQ(asf_picture_read(t.ctx, 0, -1, &b, 1), -1);
    EXPECT_EQ(asf_picture_read(t.ctx, 0, 0, nullptr, 1), -1);
}

// What the tags cost is bounded by the header bytes they come from: a
// header of nothing but empty attributes (6 bytes each, the cheapest the
// format allows) costs at most 8 times its size, and a picture's image is
// not read until asked for.
TEST(TagsRead, CostIsBoundedByTheHeader) {
    // 65535 is the most a 16-bit count can hold. Each object takes 24 + 2 + 65535 * 6 = 393236
    // bytes, and eight of them make 524280 attributes in about 3 MB.
    Bytes body = Writer().u16(65535).done();
    for (int i = 0; i < 65535; ++i) body.insert(body.end(), {0, 0, 1, 0, 0, 0});  // no name, empty bytes
    std::vector<Bytes> objects(8, fixture::object(ASF_Extended_Content_Description_Object, body));
    // This tag comes after all the empty ones, so finding it at index 524280 shows that none was
    // skipped and that no limit cut the list short.
    objects.push_back(fixture::content_description({utf16("Late"), {}, {}, {}, {}, {}}));
    const Bytes file = file_with(objects);
    Tagged t(file);
    // Measuring starts once the file and the context exist, so the peak covers the reading of the
    // tags and not the setup.
    asfkit::allocation_cap_begin(0);
    ASSERT_EQ(asf_tag_count(t.ctx), 8 * 65535 + 1);
    EXPECT_EQ(asf_tag_find(t.ctx, "Title", 0), 8 * 65535);
    EXPECT_STREQ(asf_tag_peek(t.ctx, 8 * 65535)->text, "Late");
    // Eight times the size leaves 48 bytes for an attribute that takes 6 in the file.
    EXPECT_LE(asfkit::allocation_cap_peak(), 8 * file.size());
}

TEST(TagsRead, PictureBytesAreReadWhenAskedFor) {
    // A sparse file: a Metadata Library whose one picture holds 3.5 GB of
    // holes.
    const uint32_t kImage = 3500000000u;
    const Bytes head = Writer().u8(3).u32(kImage).utf16("image/jpeg").utf16("big");
    const Bytes name = utf16("WM/Picture");
    const Bytes record = Writer()
                             .u16(0)
                             .u16(0)
                             .u16(static_cast<uint32_t>(name.size()))
                             .u16(ASF_TAG_BYTES)
                             .u32(static_cast<uint32_t>(head.size() + kImage))
                             .bytes(name)
                             .bytes(head);
    const uint64_t library = 24 + 2 + record.size() + kImage;
    Bytes library_head = Writer().guid(ASF_Metadata_Library_Object).u64(library).u16(1).bytes(record).done();
    Bytes extension = Writer()
                          .guid(ASF_Header_Extension_Object)
                          .u64(46 + library)
                          .guid(ASF_Reserved_1)
                          .u16(6)
                          .u32(static_cast<uint32_t>(library))
                          .done();
    Bytes props = fixture::file_properties(fixture::FileProps());
    const uint64_t header = 30 + props.size() + extension.size() + library;
    Bytes prefix = Writer().guid(ASF_Header_Object).u64(header).u32(2).u8(1).u8(2).bytes(props).bytes(extension)
                       .bytes(library_head).done();
    testing_io::TempDir dir;
    const std::string path = dir.path("sparse.wma");
    testing_io::write_file(path, prefix);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(header)), 0);
    xmedia_io_t *io = asf_file_io_open(path.c_str(), O_RDONLY);
    ASSERT_NE(io, nullptr);
    asf_context_t *ctx = asf_create(io, nullptr);
    asfkit::allocation_cap_begin(0);
    ASSERT_EQ(asf_picture_count(ctx), 1);
    const asf_picture_t *p = asf_picture_peek(ctx, 0);
    EXPECT_EQ(p->size, kImage);
    EXPECT_STREQ(p->description, "big");
    EXPECT_EQ(p->data, nullptr);
    const asf_tag_t *t = asf_tag_peek(ctx, 0);
    EXPECT_EQ(t->data, nullptr);
    EXPECT_EQ(t->size, head.size() + kImage);
    // The picture's head is read in its first few hundred bytes, not 64 KiB
    // of the image.
    EXPECT_LE(asfkit::allocation_cap_peak(), size_t{32} << 10);
    asf_destroy(ctx);
    asf_file_io_close(io);
}

TEST(TagsRead, StreamPositionKeptAndNoSeekGivesMinusOne) {
    Bytes file = file_with({ecd({ecd_record("A", ASF_TAG_UNICODE, utf16("a"))})});
    Tagged t(file);
    int64_t data_size = 0;
    ASSERT_EQ(asf_parseheader_only(t.ctx, &data_size), 0);
    // Parsing has moved the stream, so the position to be kept is one that a reader starting from
    // the front would lose.
    int64_t pos = xmedia_io_seek(t.mem.io(), 0, SEEK_CUR);
    EXPECT_EQ(asf_tag_count(t.ctx), 1);
    EXPECT_EQ(xmedia_io_seek(t.mem.io(), 0, SEEK_CUR), pos);

    Tagged unseekable(file);
    // The flag can be set after the context is made, because tags are read at the first request
    // for them and not in asf_create.
    unseekable.mem.no_seek = true;
    unseekable.mem.refresh();
    EXPECT_EQ(asf_tag_count(unseekable.ctx), -1);
    EXPECT_EQ(asf_tag_at(unseekable.ctx, 0), nullptr);
    EXPECT_EQ(asf_picture_count(unseekable.ctx), -1);

    EXPECT_EQ(asf_tag_count(nullptr), -1);
    Tagged not_asf(Bytes(100, 0));
    // Bytes that are no ASF header can be read but hold no tags, which gives 0. The -1 is for a
    // missing context or a read that could not be done.
    EXPECT_EQ(asf_tag_count(not_asf.ctx), 0);
}

// Each allocation of the first read failed in turn: -1, nothing leaks, and
// the next call reads everything.
TEST(TagsRead, AllocationFailuresAreRemembered) {
    Bytes file = testing_io::read_file(tags_fixture("mutagen_tags.wma"));
    int expected;
    {
        Tagged t(file);
        expected = asf_tag_count(t.ctx);
    }
    // The loop has no fixed end: n grows until the read finishes before its n-th allocation, and
    // the full count then ends it. Anything between that count and -1, such as a list cut short,
    // fails the test.
    for (long n = 1;; ++n) {
        // A new context for each round is needed, since one that has failed keeps its -1.
        Tagged t(file);
        asfkit::test_fail_allocation_at(n);
        int got = asf_tag_count(t.ctx);
        // The injected failure is switched off before the checks, so the -1 they see comes from
        // the context and not from another failed allocation.
        asfkit::test_fail_allocation_at(0);
        if (got == expected) break;
        ASSERT_EQ(got, -1) << "allocation " << n;
        // The failure is remembered: no lookup reads the header again.
        EXPECT_EQ(asf_tag_count(t.ctx), -1);
        EXPECT_EQ(asf_tag_find(t.ctx, "Title", 0), -1);
        EXPECT_EQ(asf_picture_count(t.ctx), -1);
    }
}

}  // namespace
