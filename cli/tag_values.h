// The tags of a file as the tool shows them: the well-known names players
// use (title, artist, album, ...), each looked up under every name writers
// store it as, and the text and JSON forms of one attribute's value.
#ifndef ASFKIT_CLI_TAG_VALUES_H
#define ASFKIT_CLI_TAG_VALUES_H

#include <asfkit/asfkit.h>

#include <string>
#include <vector>

#include "json.h"

namespace cli {

// One well-known tag: its label (text and JSON key) and the attribute names
// that hold it, the first found winning. The Content Description's names
// come first, then the copies ffmpeg and GStreamer write.
struct WellKnownTag {
    const char *key;    // JSON key and text label: "title", "album_artist", ...
    const char *label;  // text label: "album artist"
    std::vector<const char *> names;
};
const std::vector<WellKnownTag> &well_known_tags();
// The attribute names that carry the same value as a Content Description
// field (its own name first): what an edit of that field changes together.
const WellKnownTag *well_known_by_key(const std::string &key);

// The well-known tag an edit of `name` means: its key or label ("album",
// "album artist", "album_artist") in any case, or one of its attribute
// names ("WM/AlbumTitle", "Title", "date"); null for other names and for
// the cover.
const WellKnownTag *well_known_by_name(const std::string &name);

// The value of a well-known tag as text, "" when the file has none.
// "track" falls back to WM/Track + 1 (WM/Track counts from 0); "cover"
// gives the number of pictures.
std::string well_known_value(asf_context_t *ctx, const WellKnownTag &tag);

const char *tag_type_name(int type);    // unicode, bytes, bool, dword, qword, word, guid
const char *tag_object_name(int object); // content_description, ...
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, the first three fields little-endian.
std::string guid_text(const uint8_t *bytes);
std::string base64(const uint8_t *data, size_t size);
const char *picture_type_name(int type);
// A value in one line of text (pictures decoded, long byte arrays summed up).
std::string tag_value_text(asf_context_t *ctx, int index);
// The value as JSON (the shape `asfkit tags --json` documents).
void tag_value_json(Json &json, asf_context_t *ctx, int index);

}  // namespace cli

#endif
