// Header facts: the state behind asfkit/asf_facts.h, the list blocks of the
// Marker Object and the Codec List, and the File Properties accessors.
#include "asf/header_facts.h"

#include <cstdint>

#include "asf/context_state.h"
#include "asf/object_reader.h"
#include "asf/utf8_encode.h"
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

StreamFacts *stream_facts(asf_context_t *ctx, int number) {
    if (number <= 0 || number >= kStreamNumbers) return nullptr;
    return &facts_of(ctx).streams[number];
}

FileFacts &file_facts(asf_context_t *ctx) { return facts_of(ctx).file; }

void replace_markers(asf_context_t *ctx, const MarkerList &list) {
    MarkerList &held = facts_of(ctx).markers;
    mem_free(held.block);
    held = list;
}

void replace_codecs(asf_context_t *ctx, const CodecList &list) {
    CodecList &held = facts_of(ctx).codecs;
    mem_free(held.block);
    held = list;
}

void release_facts(FactsState &facts) {
    mem_free(facts.markers.block);
    mem_free(facts.codecs.block);
    facts.markers = MarkerList();
    facts.codecs = CodecList();
}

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

int asf_marker_count(asf_context_t *ctx) { return asfkit::facts_of(ctx).markers.count; }

const asf_marker_t *asf_marker_at(asf_context_t *ctx, int index) {
    asfkit::MarkerList &list = asfkit::facts_of(ctx).markers;
    if (index < 0 || index >= list.count) return nullptr;
    asf_marker_t *m = &list.entries[index];
    // Worked out here, not while the walk runs: the File Properties that
    // give the preroll may come after the Marker Object.
    m->pts_ms = m->time / 10000 - ctx->preroll;
    return m;
}

const char *asf_marker_list_name(asf_context_t *ctx) {
    const char *name = asfkit::facts_of(ctx).markers.name;
    return name != nullptr ? name : "";
}

int asf_codec_count(asf_context_t *ctx) { return asfkit::facts_of(ctx).codecs.count; }

const asf_codec_entry_t *asf_codec_at(asf_context_t *ctx, int index) {
    asfkit::CodecList &list = asfkit::facts_of(ctx).codecs;
    if (index < 0 || index >= list.count) return nullptr;
    return &list.entries[index];
}

}  // extern "C"
