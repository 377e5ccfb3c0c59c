// The well-known meanings (title, artist, album, ...) and every name each
// is stored under: the one table the reader, the editor, the tool and the
// Java classes consult. Writers disagree on names: the Content Description
// holds Title, Author, Copyright and Description; Windows Media writers and
// TagLib use the WM/ names; ffmpeg writes lower-case copies (title, album,
// date, track, ...) beside them. A reader shows the first name it knows, so
// an edit that leaves one copy behind shows the old value in some reader.
#include <asfkit/asf_tags.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "asf/tags/tag_edit_model.h"
#include "asf/unicode.h"

namespace {

// In these lists order and case count. The first name is the one asf_tag_editor_set_meaning writes
// in any case, and lookups try the names from left to right. Removal compares exactly, so "Title"
// and "title" both need an entry. The closing null ends the loops over a list.
const char *const kTitle[] = {"Title", "title", "WM/Title", nullptr};
const char *const kArtist[] = {"Author", "author", "artist", "WM/Author", nullptr};
const char *const kAlbum[] = {"WM/AlbumTitle", "album", nullptr};
const char *const kAlbumArtist[] = {"WM/AlbumArtist", "album_artist", nullptr};
const char *const kGenre[] = {"WM/Genre", "genre", nullptr};
const char *const kYear[] = {"WM/Year", "date", "year", nullptr};
const char *const kTrack[] = {"WM/TrackNumber", "track", nullptr};
const char *const kDisc[] = {"WM/PartOfSet", "disc", nullptr};
const char *const kComposer[] = {"WM/Composer", "composer", nullptr};
const char *const kLyrics[] = {"WM/Lyrics", "lyrics", nullptr};
const char *const kComment[] = {"Description", "description", "comment", "WM/Description", nullptr};
const char *const kCopyright[] = {"Copyright", "copyright", "WM/Copyright", nullptr};
const char *const kCover[] = {"WM/Picture", nullptr};

// Rows must stand in the order of the ASF_MEANING_ values, because asf_tag_meaning uses the value
// as an index. The fifth column names an attribute that counts from 0, and a 1 in the last column
// makes the editor accept text alone.
const asf_tag_meaning_t kMeanings[ASF_MEANING_COUNT] = {
    {ASF_MEANING_TITLE, "title", "title", kTitle, nullptr, 1},
    {ASF_MEANING_ARTIST, "artist", "artist", kArtist, nullptr, 1},
    {ASF_MEANING_ALBUM, "album", "album", kAlbum, nullptr, 0},
    {ASF_MEANING_ALBUM_ARTIST, "album_artist", "album artist", kAlbumArtist, nullptr, 0},
    {ASF_MEANING_GENRE, "genre", "genre", kGenre, nullptr, 0},
    {ASF_MEANING_YEAR, "year", "year", kYear, nullptr, 0},
    {ASF_MEANING_TRACK, "track", "track", kTrack, "WM/Track", 0},
    {ASF_MEANING_DISC, "disc", "disc", kDisc, nullptr, 0},
    {ASF_MEANING_COMPOSER, "composer", "composer", kComposer, nullptr, 0},
    {ASF_MEANING_LYRICS, "lyrics", "lyrics", kLyrics, nullptr, 0},
    {ASF_MEANING_COMMENT, "comment", "comment", kComment, nullptr, 1},
    {ASF_MEANING_COPYRIGHT, "copyright", "copyright", kCopyright, nullptr, 1},
    {ASF_MEANING_COVER, "cover", "cover", kCover, nullptr, 0},
};

constexpr int kFrontCover = 3;

// Folds only A to Z, so the result does not depend on the locale and bytes of UTF-8 sequences stay
// as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_ignoring_case(const char *a, const char *b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    // The loop stops at the end of the shorter string, so the two are equal only if both ended:
    // "disc" against "discs" compares a zero with 's'.
    return *a == *b;
}

// Empty text is passed over so that a blank "Title" does not hide a filled "WM/Title".
bool whole_file_shown(const asf_tag_t *t) {
    if (t == nullptr || t->stream != 0 || t->type == ASF_TAG_BYTES) return false;
    return t->type != ASF_TAG_UNICODE || t->text[0] != '\0';
}

// A count kept as a number, or as text of decimal digits only.
bool numeric(const asf_tag_t *t) {
    if (t == nullptr || t->stream != 0) return false;
    if (t->type == ASF_TAG_DWORD || t->type == ASF_TAG_QWORD || t->type == ASF_TAG_WORD) return true;
    // Empty text has to be refused here, as the digit loop below would run zero times and accept
    // it.
    if (t->type != ASF_TAG_UNICODE || t->text[0] == '\0') return false;
    for (const char *c = t->text; *c != '\0'; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// Looks past attributes of the same name that accept turns down, resuming behind each one.
int find(asf_context_t *ctx, const char *name, bool (*accept)(const asf_tag_t *)) {
    for (int i = asf_tag_find(ctx, name, 0); i >= 0; i = asf_tag_find(ctx, name, i + 1))
        if (accept(asf_tag_peek(ctx, i))) return i;
    return -1;
}

bool holds_whole_file(const asf_tag_editor_t *ed, const char *name) {
    for (const asfkit::RawAttr &a : ed->attrs)
        if (a.stream == 0 && std::strcmp(a.name, name) == 0) return true;
    return false;
}

// Adds to *removed instead of setting it, so one counter can run over several names. Stream 0
// limits the removal to the whole file's attributes.
int remove_counted(asf_tag_editor_t *ed, const char *name, int *removed) {
    int gone = 0;
    int r = asf_tag_editor_remove(ed, name, 0, &gone);
    *removed += gone;
    return r;
}

// Removes every WM/Picture of the picture type; how many went in *removed.
int remove_pictures(asf_tag_editor_t *ed, int type, int *removed) {
    // Runs backwards because a removal shifts only the entries behind it, which have been looked
    // at already. The decrement inside the test lets the unsigned index end at 0 without wrapping.
    for (size_t i = ed->attrs.size(); i-- > 0;) {
        const asfkit::RawAttr &a = ed->attrs[i];
        // The picture type is the value's first byte, as asf_tag_editor_add_picture writes it. The
        // size is tested first so that an empty value is not read.
        if (std::strcmp(a.name, "WM/Picture") != 0 || a.type != ASF_TAG_BYTES || a.size == 0 || a.data[0] != type)
            continue;
        int r = asf_tag_editor_remove_at(ed, static_cast<int>(i));
        if (r != ASF_TAGS_OK) return r;
        ++*removed;
    }
    return ASF_TAGS_OK;
}

// Null counts as invalid, which lets asf_tag_editor_set_cover refuse a missing MIME type with the
// same test; an empty string passes.
bool is_utf8(const char *s) {
    if (s == nullptr) return false;
    size_t n = std::strlen(s);
    for (size_t i = 0; i < n;) {
        uint32_t cp;
        i += asfkit::utf8_next(s + i, n - i, &cp);
        if (cp == asfkit::kNotUtf8) return false;
    }
    return true;
}

bool editable(const asf_tag_editor_t *ed) { return ed != nullptr && ed->layout != nullptr; }

}  // namespace

extern "C" {

const asf_tag_meaning_t *asf_tag_meaning(int meaning) {
    return meaning >= 0 && meaning < ASF_MEANING_COUNT ? &kMeanings[meaning] : nullptr;
}

// Accepts the key, the label or a stored name in any ASCII case, so "Album Artist", "album_artist"
// and "wm/albumartist" give the same meaning. The zero-based name is not compared: "WM/Track"
// gives -1.
int asf_tag_meaning_of(const char *name) {
    if (name == nullptr) return -1;
    for (const asf_tag_meaning_t &m : kMeanings) {
        if (same_ignoring_case(name, m.key) || same_ignoring_case(name, m.label)) return m.meaning;
        for (const char *const *n = m.names; *n != nullptr; ++n)
            if (same_ignoring_case(name, *n)) return m.meaning;
    }
    return -1;
}

// Without a picture marked as front cover the first picture serves, so -1 means that there is
// none.
int asf_picture_cover(asf_context_t *ctx) {
    int n = asf_picture_count(ctx);
    if (n <= 0) return -1;
    for (int i = 0; i < n; ++i)
        if (asf_picture_peek(ctx, i)->picture_type == kFrontCover) return i;
    return 0;
}

// The order of the names outranks the order in the file: with "date" stored before "WM/Year", the
// latter is returned. A zero-based count is tried last, and only if it is numeric.
int asf_tag_find_meaning(asf_context_t *ctx, int meaning) {
    const asf_tag_meaning_t *m = asf_tag_meaning(meaning);
    if (m == nullptr || asf_tag_count(ctx) < 0) return -1;
    if (meaning == ASF_MEANING_COVER) {
        int cover = asf_picture_cover(ctx);
        // The picture's index is turned into that of its attribute, since callers expect an index
        // into the tags for every meaning.
        return cover >= 0 ? asf_picture_peek(ctx, cover)->tag : -1;
    }
    for (const char *const *n = m->names; *n != nullptr; ++n) {
        int i = find(ctx, *n, whole_file_shown);
        if (i >= 0) return i;
    }
    return m->zero_based != nullptr ? find(ctx, m->zero_based, numeric) : -1;
}

// Returns 1 only for an attribute under the meaning's zero-based name, so a "WM/Track" of 4 is
// shown as 5. For other attributes it returns 0 and leaves *shown alone.
int asf_tag_meaning_shown_number(asf_context_t *ctx, int meaning, int i, uint64_t *shown) {
    const asf_tag_meaning_t *m = asf_tag_meaning(meaning);
    if (m == nullptr || m->zero_based == nullptr || i < 0 || i >= asf_tag_count(ctx)) return 0;
    const asf_tag_t *t = asf_tag_peek(ctx, i);
    if (t == nullptr || std::strcmp(t->name, m->zero_based) != 0) return 0;
    const uint64_t from_zero = t->type == ASF_TAG_UNICODE ? std::strtoull(t->text, nullptr, 10) : t->number;
    if (shown != nullptr) *shown = from_zero + 1;
    return 1;
}

// Stops at the first failure but still reports how many went before it. For the cover only
// pictures of the front cover type are removed.
int asf_tag_editor_remove_meaning(asf_tag_editor_t *ed, int meaning, int *removed) {
    int gone = 0;
    if (removed != nullptr) *removed = 0;
    const asf_tag_meaning_t *m = asf_tag_meaning(meaning);
    if (!editable(ed) || m == nullptr) return ASF_TAGS_INVALID;
    int r = ASF_TAGS_OK;
    if (meaning == ASF_MEANING_COVER) {
        r = remove_pictures(ed, kFrontCover, &gone);
    } else {
        for (const char *const *n = m->names; *n != nullptr && r == ASF_TAGS_OK; ++n) r = remove_counted(ed, *n, &gone);
        if (r == ASF_TAGS_OK && m->zero_based != nullptr) r = remove_counted(ed, m->zero_based, &gone);
    }
    if (removed != nullptr) *removed = gone;
    return r;
}

int asf_tag_editor_set_meaning(asf_tag_editor_t *ed, int meaning, const asf_tag_t *value) {
    const asf_tag_meaning_t *m = asf_tag_meaning(meaning);
    // A cover is refused here because it is a picture record, not a plain value;
    // asf_tag_editor_set_cover takes it.
    if (!editable(ed) || m == nullptr || value == nullptr || meaning == ASF_MEANING_COVER) return ASF_TAGS_INVALID;
    if (m->text_only && value->type != ASF_TAG_UNICODE) return ASF_TAGS_INVALID;
    // Setting empty text means removing the meaning under all its names, instead of storing a
    // blank.
    if (value->type == ASF_TAG_UNICODE && value->text != nullptr && value->text[0] == '\0')
        return asf_tag_editor_remove_meaning(ed, meaning, nullptr);
    // Works on a copy because the name changes with each round. Stream and language are reset, as
    // a meaning describes the whole file.
    asf_tag_t tag = *value;
    tag.stream = 0;
    tag.language = nullptr;
    tag.language_index = 0;
    // The first name is where every reader looks first: the value always
    // goes there, and first, so that a value the editor refuses changes
    // nothing. The other names change only where the file has them.
    tag.name = m->names[0];
    int r = asf_tag_editor_replace_all(ed, &tag);
    // A count from 0 beside the new value would contradict it.
    if (r == ASF_TAGS_OK && m->zero_based != nullptr) r = asf_tag_editor_remove(ed, m->zero_based, 0, nullptr);
    // Starts at the second name. In a file with "WM/Year" and "date", a new year goes into both,
    // and no "year" is added.
    for (const char *const *n = m->names + 1; *n != nullptr && r == ASF_TAGS_OK; ++n) {
        if (!holds_whole_file(ed, *n)) continue;
        tag.name = *n;
        r = asf_tag_editor_replace_all(ed, &tag);
    }
    return r;
}

// Replaces the pictures of the same type as the new one, whichever type that is; pictures of other
// types stay.
int asf_tag_editor_set_cover(asf_tag_editor_t *ed, const asf_picture_t *picture) {
    // What asf_tag_editor_add_picture would refuse is refused before the
    // old pictures go.
    if (!editable(ed) || picture == nullptr || picture->picture_type < 0 || picture->picture_type > 255 ||
        !is_utf8(picture->mime) || (picture->description != nullptr && !is_utf8(picture->description)) ||
        (picture->data == nullptr && picture->size != 0))
        return ASF_TAGS_INVALID;
    int gone = 0;
    int r = remove_pictures(ed, picture->picture_type, &gone);
    return r == ASF_TAGS_OK ? asf_tag_editor_add_picture(ed, picture) : r;
}

}  // extern "C"
