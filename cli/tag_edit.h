// Edits of a file's tags through the library's tag editor, shared by
// `asfkit tags --set ...` and `asfkit meta --title ...`: one list of edits,
// applied in order, written in one commit, failures reported as one line.
#ifndef ASFKIT_CLI_TAG_EDIT_H
#define ASFKIT_CLI_TAG_EDIT_H

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct TagEdit {
    // kCover: a picture that replaces every front cover.
    enum Kind { kSet, kRemove, kPicture, kCover, kNoPictures, kSetEveryCopy, kRemoveEveryCopy } kind;
    std::string name;    // kSet/kRemove: the attribute; k*EveryCopy: a well-known key
    int meaning = -1;    // k*EveryCopy: its ASF_MEANING_*
    int type = 0;        // ASF_TAG_*
    std::string text;    // unicode value, or the value as given for the other types
    uint64_t number = 0;
    std::string bytes;   // bytes, guid, picture image
    int picture_type = 3;
    std::string mime, description;
    std::string removing;  // --remove NAME as given: warned about when nothing goes
};

// Parses "NAME=VALUE" or "NAME:TYPE=VALUE"; kExitOk or kExitUsage (reported).
// A name of a well-known tag (asf_tag_meaning_of: its key, label or one of
// its attribute names, in any case: "album", "WM/AlbumTitle", "Title"; but
// WM/Picture, which stays a plain name) gives a kSetEveryCopy of its
// meaning, or kRemoveEveryCopy for an empty text; an empty text of another
// name is a kRemove. The cover is set by --cover only (a usage error).
int parse_set(const std::string &arg, TagEdit &out);
// --remove NAME, with the same mapping of well-known names.
TagEdit parse_remove(const std::string &name);
// Reads IMAGE[:TYPE[:DESCRIPTION]]; kExitOk, kExitUsage (also for a file that
// is not a JPEG, PNG, GIF, BMP or WebP image) or kExitCannotOpen.
int parse_picture(const std::string &arg, TagEdit &out);
// --cover IMAGE: the new front cover.
int parse_cover(const std::string &path, TagEdit &out);

// Applies the edits to the file and commits them; kExitOk or the failure's
// code (reported, and its line kept in *failure when given, for a JSON
// record). Prints nothing else but a progress line on a terminal when the
// commit moves more than a few hundred MB.
int edit_tags(const std::string &path, const std::vector<TagEdit> &edits, std::string *failure = nullptr);

}  // namespace cli

#endif
