// The tag objects of a header: their attributes, decoded through bounded
// object views, at the places the header's layout (asf/header/header_layout.h)
// gives. The reader of a context and the editor share
// it; the editor also keeps each record's position to copy it unchanged.
#ifndef ASFKIT_ASF_TAGS_TAG_DECODER_H
#define ASFKIT_ASF_TAGS_TAG_DECODER_H

#include <asfkit/asf.h>
#include <asfkit/asf_tags.h>

#include <cstdint>

#include "asf/header/header_layout.h"  // ObjectSpan, HeaderLayout, DecodeStatus
#include "asf/object_reader.h"
#include "asf/pod_vec.h"

namespace asfkit {

// An attribute as the editor holds it, its blocks owned by whoever holds
// the record.
struct RawAttr {
    char *name;         // UTF-8, NUL-terminated
    int type;
    uint8_t *data;      // value bytes as stored (null when size is 0)
    uint32_t size;
    int stream;
    int language;       // Language List index, 0 none
    int object;         // ASF_TAG_IN_...
    int64_t record_start;  // in the file; -1 for a value not read from it
    int64_t record_size;
    int source;         // the editor's: the object it stands in (index in the layout), -1 new
};
void release_attr(RawAttr &a);
void release_attrs(PodVec<RawAttr> &attrs);

// The Language List's entries as UTF-8 (entry 0 included).
struct LanguageList {
    PodVec<char *> names;
    ~LanguageList();
};

DecodeStatus decode_language_list(xmedia_io_t *io, const ObjectSpan &span, LanguageList &out);

// Structure of a WM/Picture value: type (1), data length (4), MIME and
// description as NUL-terminated UTF-16LE, then the image. The strings are
// returned as offsets into the value; false when it does not decode.
struct PictureLayout {
    int type;
    uint32_t mime_at, mime_size;  // without the NUL
    uint32_t desc_at, desc_size;
    uint32_t image_at, image_size;
};
bool parse_picture(const uint8_t *v, uint32_t size, PictureLayout &out);
// The type and strings from the value's first `size` bytes; the image length
// as declared, not checked.
bool picture_strings(const uint8_t *v, uint32_t size, PictureLayout &out);

// One attribute as the decoder met it. The name and (for a value of at most
// the decoder's limit) the value are the decoder's buffers, valid during
// the call that passes them.
struct AttrFields {
    const uint8_t *name;   // UTF-16LE as stored, up to its first NUL character
    uint32_t name_size;
    int type;
    const uint8_t *value;  // null when the value was left in the stream
    uint32_t value_size;
    int64_t value_at;      // in the stream
    int stream;
    int language;          // Language List index as stored, 0 none
    int object;            // ASF_TAG_IN_...
    int64_t record_start;
    int64_t record_size;
    const PictureLayout *picture;  // a WM/Picture byte array, decoded; null otherwise
    const uint8_t *picture_head;   // a WM/Picture's bytes up to its image (also when the
                                   // value was left in the stream)
};

// Where decoded attributes go. An object that turns out malformed gives
// nothing: what it gave so far is taken back to the mark made before it.
class AttrSink {
public:
    virtual DecodeStatus take(const AttrFields &attr) = 0;
    virtual size_t mark() const = 0;
    virtual void take_back(size_t mark) = 0;

protected:
    ~AttrSink() = default;
};

// Appends the attributes of one tag object (Content Description, Extended
// Content Description, Metadata or Metadata Library) to the sink: values of
// at most value_limit bytes are read and passed, longer ones left in the
// stream (a WM/Picture's head is read all the same, to decode it). kMalformed
// when the attributes do not fit, a value has the wrong size for its type,
// a string has an odd length or a WM/Picture value does not decode: nothing
// of that object is kept. A Language List index is not checked: one beyond
// the list names no language, as in a file without a list. *records_end (may
// be null) receives where the records ended: bytes from there to the
// object's end are trailing data no attribute holds.
DecodeStatus decode_tag_object(xmedia_io_t *io, const ObjectSpan &span, AttrSink &sink, uint32_t value_limit,
                               int64_t *records_end = nullptr);
// The same into RawAttr records (every value read), for the editor.
DecodeStatus decode_tag_object(xmedia_io_t *io, const ObjectSpan &span, PodVec<RawAttr> &out,
                               int64_t *records_end = nullptr);

// The attribute kind of a row, -1 for other objects.
int tag_object_of_row(int row);

}  // namespace asfkit

#endif
