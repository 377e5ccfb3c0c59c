// Header facts (asfkit/asf_facts.h): what the header walk keeps beyond the
// public record, in the context's private state. Per-stream facts are kept
// by stream number, not by record, because the objects that carry them
// (Stream Bitrate Properties, Extended Stream Properties) may come before
// the stream's own Stream Properties Object.
#ifndef ASFKIT_ASF_HEADER_FACTS_H
#define ASFKIT_ASF_HEADER_FACTS_H

#include <asfkit/asf_facts.h>

#include <cstddef>
#include <cstdint>

#include "asf/stream_table.h"

namespace asfkit {

class ObjectReader;

struct StreamFacts {
    uint32_t bitrate;         // Stream Bitrate Properties' Average Bitrate; 0 none
    uint32_t data_bitrate;    // Extended Stream Properties' Data Bitrate; 0 none
    int64_t frame_duration;   // Average Time Per Frame, 100-ns units; 0 none
    bool has_language;        // an Extended Stream Properties Object named a language
    uint16_t language_index;  // its Stream Language ID Index into the Language List
};

struct FileFacts {
    int64_t file_size;
    int64_t creation_date;    // FILETIME
    uint32_t max_bitrate;
};

// A list object (Marker Object, Codec List) is only noted by the header
// walk, so that the header parse costs what it did; its entries are read on
// first use, through a view of the object as it stands in the stream. The
// entries and their strings live in one block, sized from the object before
// anything is read into it.
struct ListSpan {
    int64_t start;
    int64_t size;             // 0: no such object
};

struct MarkerList {
    ListSpan span;          // the last Marker Object of the header
    bool read;                // entries below are final (maybe none)
    void *block;              // owns everything below; null when empty
    asf_marker_t *entries;
    int count;
    const char *name;         // null when there is no list
};

struct CodecList {
    ListSpan span;
    bool read;
    void *block;
    asf_codec_entry_t *entries;
    int count;
};

struct FactsState {
    FileFacts file;
    // By stream number (0 names none); made when the first object with
    // per-stream facts is read, so that a context without them zeroes no
    // table it does not use.
    StreamFacts *streams;
    MarkerList markers;
    CodecList codecs;
};

// The facts of stream `number`; null for a number no stream can have or
// when no object gave per-stream facts.
const StreamFacts *stream_facts(asf_context_t *ctx, int number);
// The same to write while the walk runs, the table made on first use; null
// for a number no stream can have, or when memory ran out (the walk then
// fails).
StreamFacts *stream_facts_to_fill(asf_context_t *ctx, int number, bool *out_of_memory);
FileFacts &file_facts(asf_context_t *ctx);
// What an Extended Stream Properties Object says of stream `number`; a
// later object for the same number overrides it. False when memory ran out.
struct ExtendedStreamFacts {
    uint32_t data_bitrate;
    int64_t frame_duration;
    uint16_t language_index;
};
bool record_extended_stream_facts(asf_context_t *ctx, int number, const ExtendedStreamFacts &facts);
// The walk notes each list object; a later one of the kind replaces an
// earlier one.
void note_marker_object(asf_context_t *ctx, int64_t start, int64_t size);
void note_codec_list(asf_context_t *ctx, int64_t start, int64_t size);
void release_facts(FactsState &facts);

enum class ListRead { kOk, kMalformed, kNoMemory };

// Decode a list object through its view (standing just past the object
// header) into the list's block and entries. kMalformed when a count or
// length does not fit the object, or a read fell short; the list is then
// left empty.
ListRead decode_markers(ObjectReader &object, MarkerList &list);
ListRead decode_codec_list(ObjectReader &object, CodecList &list);

// Where a list object's strings go: a scratch area for the raw UTF-16LE
// bytes and the UTF-8 area behind the entries, both inside the list's block.
struct TextSink {
    uint8_t *scratch;
    char *out;
};

// Bytes a list's block needs for `entries` entries of `entry_size` bytes
// and the strings of an object with `body` bytes left, holding at most
// `strings` strings; 0 when that is more than this process should hold.
size_t list_block_size(int64_t entries, size_t entry_size, int64_t body, int64_t strings);
// The text areas of a block of `size` bytes from list_block_size: the
// UTF-8 area behind the entries, the scratch at the block's end.
TextSink text_sink(void *block, size_t size, size_t entries_bytes, int64_t body);
// Reads `bytes` of UTF-16LE text from the object (the caller checked they
// fit) and returns its UTF-8 form up to the first NUL, kept in the sink;
// null when the read failed.
const char *read_text(ObjectReader &object, int64_t bytes, TextSink &sink);

// The readable name of a codec (asf_stream_codec_name's, from a stream's
// facts): of an extensible audio format's sub-format tag when it has one
// (0: none), else of the format tag or FourCC; "" for one the tables do not
// know.
const char *codec_name_of(int type, uint32_t tag, uint32_t sub_format_tag);

}  // namespace asfkit

#endif
