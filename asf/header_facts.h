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
};

struct FileFacts {
    int64_t file_size;
    int64_t creation_date;    // FILETIME
    uint32_t max_bitrate;
};

// A list object's entries and their strings live in one block, sized from
// the object before anything is read into it.
struct MarkerList {
    void *block;              // owns everything below; null when empty
    asf_marker_t *entries;
    int count;
    const char *name;         // null when there is no list
};

struct CodecList {
    void *block;
    asf_codec_entry_t *entries;
    int count;
};

struct FactsState {
    FileFacts file;
    StreamFacts streams[kStreamNumbers];  // by stream number; 0 names none
    MarkerList markers;
    CodecList codecs;
};

// The facts of stream `number`; null for a number no stream can have.
StreamFacts *stream_facts(asf_context_t *ctx, int number);
FileFacts &file_facts(asf_context_t *ctx);
// What an Extended Stream Properties Object says of stream `number`; a
// later object for the same number overrides it.
void record_extended_stream_facts(asf_context_t *ctx, int number, uint32_t data_bitrate, int64_t frame_duration);
// Takes a list read from a later object of the same kind in place of the
// earlier one, which is released.
void replace_markers(asf_context_t *ctx, const MarkerList &list);
void replace_codecs(asf_context_t *ctx, const CodecList &list);
void release_facts(FactsState &facts);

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

}  // namespace asfkit

#endif
