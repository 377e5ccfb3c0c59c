// TagLib as a writer and a reader of tags, for the read-back test of tag
// edits (tag_readers_test.py).
//     taglib_tags write FILE   every well-known tag set to an old value, as
//                              TagLib stores it
//     taglib_tags read FILE    {"properties": {KEY: [values]}, "pictures":
//                              [[type, size], ...]} as TagLib reads them
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/tpropertymap.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Opens one ASF file with TagLib and either stores fixed old values in it or prints what TagLib
// finds as a single line of JSON. main checks the argument count and that the file parsed, then
// hands the open file to write or read. read gathers its answer in a string, passing each key and
// value through quoted, and prints it once at the end. The exit status is 2 for wrong usage, 1 for
// a file TagLib rejects or a failed save, and 0 otherwise.
std::string quoted(const TagLib::String &s) {
    std::string out = "\"";
    // The bytes are UTF-8 and must be unsigned: as a signed char, 0xC3 would be negative, fall
    // under 0x20 and be escaped as a control character.
    for (unsigned char c : std::string(s.toCString(true))) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int write(TagLib::ASF::File &f) {
    TagLib::ASF::Tag *tag = f.tag();
    tag->setTitle("Old title");
    tag->setArtist("Old artist");
    tag->setAlbum("Old album");
    tag->setComment("Old comment");
    tag->setGenre("Old genre");
    tag->setYear(1999);
    tag->setTrack(4);
    tag->setCopyright("Old copyright");
    tag->setAttribute("WM/AlbumArtist", TagLib::String("Old album artist", TagLib::String::UTF8));
    tag->setAttribute("WM/Composer", TagLib::String("Old composer", TagLib::String::UTF8));
    tag->setAttribute("WM/PartOfSet", TagLib::String("1/9", TagLib::String::UTF8));
    tag->setAttribute("WM/Lyrics", TagLib::String("Old lyrics", TagLib::String::UTF8));
    // The setters change only the tag in memory; save writes the file, and its failure becomes
    // exit status 1.
    return f.save() ? 0 : 1;
}

int read(TagLib::ASF::File &f) {
    TagLib::PropertyMap props = f.properties();
    std::string out = "{\"properties\": {";
    bool first = true;
    for (const auto &p : props) {
        // The separator goes before each entry but the first, so an empty map gives {} and no
        // comma trails.
        out += first ? "" : ", ";
        first = false;
        out += quoted(p.first) + ": [";
        for (unsigned i = 0; i < p.second.size(); ++i) out += (i ? ", " : "") + quoted(p.second[i]);
        out += "]";
    }
    out += "}, \"pictures\": [";
    const TagLib::ASF::AttributeListMap &attrs = f.tag()->attributeListMap();
    // The map is const, so the key is looked up before it is indexed; a file without pictures
    // gives an empty list.
    if (attrs.contains("WM/Picture")) {
        first = true;
        for (const auto &a : attrs["WM/Picture"]) {
            TagLib::ASF::Picture p = a.toPicture();
            out += (first ? "[" : ", [") + std::to_string(static_cast<int>(p.type())) + ", " +
                   std::to_string(p.picture().size()) + "]";
            first = false;
        }
    }
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fputs("usage: taglib_tags write|read FILE\n", stderr);
        return 2;
    }
    TagLib::ASF::File f(argv[2]);
    if (!f.isValid()) {
        std::fprintf(stderr, "taglib_tags: '%s' is not an ASF file TagLib reads\n", argv[2]);
        return 1;
    }
    return std::strcmp(argv[1], "write") == 0 ? write(f) : read(f);
}
