// Header facts: the state behind asfkit/asf_facts.h, the Marker Object and
// Codec List read on first use into their blocks, and the accessors of the
// File Properties and the lists.
#include "asf/header/header_facts.h"

#include <cstdint>
#include <cstdio>

#include "asf/context_state.h"
#include "asf/guids.h"
#include "asf/object_reader.h"
#include "asf/unicode.h"
#include "xmedia/alloc.h"

namespace asfkit {

namespace {

FactsState &facts_of(asf_context_t *ctx) { return context_state(ctx)->facts; }

// FILETIME of 1970-01-01 00:00 UTC.
constexpr int64_t kUnixEpochFiletime = 116444736000000000LL;
constexpr int64_t kFiletimeUnitsPerSecond = 10000000LL;

// A list block past this is refused: list objects of real files are a few
// hundred bytes, and a block of about 3.5 times a crafted object's size
// must stay within what a 32-bit process can address.
constexpr uint64_t kMaxListBlock = 256u << 20;

}  // namespace

const StreamFacts *stream_facts(asf_context_t *ctx, int number) {
    StreamFacts *table = facts_of(ctx).streams;
    if (table == nullptr || number <= 0 || number >= kStreamNumbers) return nullptr;
    return &table[number];
}

StreamFacts *stream_facts_to_fill(asf_context_t *ctx, int number, bool *out_of_memory) {
    if (number <= 0 || number >= kStreamNumbers) return nullptr;
    StreamFacts *&table = facts_of(ctx).streams;
    if (table == nullptr) table = static_cast<StreamFacts *>(mem_calloc(kStreamNumbers, sizeof(StreamFacts)));
    if (table == nullptr) {
        *out_of_memory = true;
        return nullptr;
    }
    return &table[number];
}

FileFacts &file_facts(asf_context_t *ctx) { return facts_of(ctx).file; }

void note_marker_object(asf_context_t *ctx, int64_t start, int64_t size) {
    facts_of(ctx).markers.span = ListSpan{start, size};
}

void note_codec_list(asf_context_t *ctx, int64_t start, int64_t size) {
    facts_of(ctx).codecs.span = ListSpan{start, size};
}

void release_facts(FactsState &facts) {
    mem_free(facts.streams);
    facts.streams = nullptr;
    mem_free(facts.markers.block);
    mem_free(facts.codecs.block);
    facts.markers = MarkerList();
    facts.codecs = CodecList();
}

namespace {

// Reads a noted list object through a view of its span and puts the stream
// back where it stood. False when it could not be read now (no memory, a
// stream that cannot seek or failed): a later call tries again. A
// malformed object counts as read, with no entries.
template <typename List>
bool load_list(asf_context_t *ctx, List &list, ListRead (*decode)(ObjectReader &, List &)) {
    if (list.read) return true;
    if (list.span.size == 0) {
        list.read = true;
        return true;
    }
    xmedia_io_t *io = ctx->io;
    if (io == nullptr || !xmedia_io_seekable(io)) return false;
    int64_t saved = xmedia_io_seek(io, 0, SEEK_CUR);
    if (saved < 0) return false;
    int saved_error = io->error;
    int64_t body = list.span.start + kObjectHeaderSize;
    ListRead result = ListRead::kMalformed;
    bool io_failed = xmedia_io_seek(io, body, SEEK_SET) != body;
    if (!io_failed) {
        Cursor cursor{io, body};
        ObjectReader object(cursor, list.span.start, list.span.size);
        result = decode(object, list);
        io_failed = result != ListRead::kOk && object.io_failed();
    }
    xmedia_io_seek(io, saved, SEEK_SET);
    io->error = saved_error;  // the caller's last transfer is still the one it made
    if (result == ListRead::kOk) {
        list.read = true;
        return true;
    }
    mem_free(list.block);
    ListSpan span = list.span;
    list = List();
    list.span = span;
    if (result == ListRead::kNoMemory || io_failed) return false;
    list.read = true;
    return true;
}

MarkerList *markers_of(asf_context_t *ctx) {
    MarkerList &list = facts_of(ctx).markers;
    return load_list(ctx, list, decode_markers) ? &list : nullptr;
}

CodecList *codecs_of(asf_context_t *ctx) {
    CodecList &list = facts_of(ctx).codecs;
    return load_list(ctx, list, decode_codec_list) ? &list : nullptr;
}

}  // namespace

// Layout: the entries, the UTF-8 area, the scratch for raw text. The text
// of all strings together is at most `body` bytes, body / 2 units of at
// most 3 UTF-8 bytes each, and every string gets a NUL.
size_t list_block_size(int64_t entries, size_t entry_size, int64_t body, int64_t strings) {
    if (entries < 0 || body < 0 || strings < 0) return 0;
    uint64_t b = static_cast<uint64_t>(body);
    if (b > kMaxListBlock || static_cast<uint64_t>(entries) > kMaxListBlock / entry_size) return 0;
    uint64_t size = static_cast<uint64_t>(entries) * entry_size + b / 2 * 3 + static_cast<uint64_t>(strings) + b;
    return size > kMaxListBlock ? 0 : static_cast<size_t>(size);
}

TextSink text_sink(void *block, size_t size, size_t entries_bytes, int64_t body) {
    auto *base = static_cast<uint8_t *>(block);
    return TextSink{base + size - static_cast<size_t>(body), reinterpret_cast<char *>(base + entries_bytes)};
}

const char *read_text(ObjectReader &object, int64_t bytes, TextSink &sink) {
    if (bytes > 0 && !object.read(sink.scratch, static_cast<int>(bytes))) return nullptr;
    size_t units = utf16le_text_units(sink.scratch, static_cast<size_t>(bytes) / 2);
    char *text = sink.out;
    sink.out += utf16le_to_utf8_into(sink.scratch, units, text) + 1;
    return text;
}

}  // namespace asfkit

extern "C" {

int64_t asf_file_size(asf_context_t *ctx) { return asfkit::file_facts(ctx).file_size; }

int64_t asf_creation_date(asf_context_t *ctx) { return asfkit::file_facts(ctx).creation_date; }

int64_t asf_creation_time_unix(asf_context_t *ctx) {
    // The stored value is unsigned; one above INT64_MAX reads negative and
    // gives a date before 1601, as garbage should look.
    int64_t units = asfkit::file_facts(ctx).creation_date;
    int64_t since = units / asfkit::kFiletimeUnitsPerSecond - asfkit::kUnixEpochFiletime / asfkit::kFiletimeUnitsPerSecond;
    if (units % asfkit::kFiletimeUnitsPerSecond < 0) --since;  // round down before 1601 as well
    return since;
}

int asf_is_seekable(asf_context_t *ctx) { return (ctx->flags & 2u) != 0 ? 1 : 0; }

int64_t asf_max_bitrate(asf_context_t *ctx) { return asfkit::file_facts(ctx).max_bitrate; }

int asf_marker_count(asf_context_t *ctx) {
    asfkit::MarkerList *list = asfkit::markers_of(ctx);
    return list != nullptr ? list->count : -1;
}

const asf_marker_t *asf_marker_at(asf_context_t *ctx, int index) {
    asfkit::MarkerList *list = asfkit::markers_of(ctx);
    if (list == nullptr || index < 0 || index >= list->count) return nullptr;
    asf_marker_t *m = &list->entries[index];
    // As asf_packet_pts: the preroll comes from the file unchecked, so it is
    // taken off in unsigned arithmetic (garbage in, garbage out, no overflow).
    m->pts_ms = static_cast<int64_t>(static_cast<uint64_t>(m->time / 10000) - static_cast<uint64_t>(ctx->preroll));
    return m;
}

const char *asf_marker_list_name(asf_context_t *ctx) {
    asfkit::MarkerList *list = asfkit::markers_of(ctx);
    return list != nullptr && list->name != nullptr ? list->name : "";
}

int asf_codec_count(asf_context_t *ctx) {
    asfkit::CodecList *list = asfkit::codecs_of(ctx);
    return list != nullptr ? list->count : -1;
}

const asf_codec_entry_t *asf_codec_at(asf_context_t *ctx, int index) {
    asfkit::CodecList *list = asfkit::codecs_of(ctx);
    if (list == nullptr || index < 0 || index >= list->count) return nullptr;
    return &list->entries[index];
}

}  // extern "C"
