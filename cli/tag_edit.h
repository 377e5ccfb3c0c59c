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
    enum Kind { kSet, kRemove, kPicture, kNoPictures, kSetEveryCopy, kRemoveEveryCopy } kind;
    std::string name;    // kSet/kRemove: the attribute; k*EveryCopy: a well-known key
    int type = 0;        // ASF_TAG_*
    std::string text;    // unicode value, or the value as given for the other types
    uint64_t number = 0;
    std::string bytes;   // bytes, guid, picture image
    int picture_type = 3;
    std::string mime, description;
};

// Parses "NAME=VALUE" or "NAME:TYPE=VALUE"; kExitOk or kExitUsage (reported).
int parse_set(const std::string &arg, TagEdit &out);
// Reads IMAGE[:TYPE[:DESCRIPTION]]; kExitOk, kExitUsage or kExitCannotOpen.
int parse_picture(const std::string &arg, TagEdit &out);

// Applies the edits to the file and commits them; kExitOk or the failure's
// code (reported). Prints nothing else but a progress line on a terminal
// when the commit moves more than a few hundred MB.
int edit_tags(const std::string &path, const std::vector<TagEdit> &edits);

}  // namespace cli

#endif
