// The tags of a file as the tool shows them: the well-known tags players
// show (title, artist, album, ...) and the text and JSON forms of one
// attribute's value.
#ifndef ASFKIT_CLI_TAG_VALUES_H
#define ASFKIT_CLI_TAG_VALUES_H

#include <asfkit/asfkit.h>

#include <string>

#include "json.h"

namespace cli {

// The well-known tags (title, artist, album, ...) are the library's
// meanings (asf_tag_meaning): their keys and labels, the names each is
// stored under, and which value a reader shows.

// The value of a well-known meaning as text, "" when the file has none:
// the value asf_tag_find_meaning chooses (a count from 0 shown plus one);
// for the cover the number of pictures and the one shown.
std::string well_known_value(asf_context_t *ctx, const asf_tag_meaning_t &meaning);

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
