// asfkit info: file properties, streams, metadata and index of one file.
#include <cstdio>
#include <string>
#include <vector>

#include "asf_file.h"
#include "codec_names.h"
#include "commands.h"
#include "exit_codes.h"
#include "header_facts.h"
#include "json.h"
#include "text_output.h"

namespace cli {

const Command kInfoCommand = {
    "info",
    "Usage: asfkit info FILE [--json]\n"
    "\n"
    "Shows what the header of an ASF file declares: the file properties\n"
    "(duration without the preroll, preroll, packet size and count, broadcast\n"
    "flag, protection marker, data and index offsets), every stream with its\n"
    "codec parameters, the four Content Description strings and the Simple\n"
    "Index.\n"
    "\n"
    "  --json   one JSON object instead of text\n",
    {{"json", false}},
    1,
};

namespace {

struct FileFacts {
    int64_t duration_ms;
    int preroll_ms;
    int packet_size;
    int64_t packet_count;
    bool broadcast;
    bool protected_marker;
    int64_t data_offset;
    int64_t index_offset;
};

FileFacts file_facts(asf_context_t *ctx) {
    return {asf_duration(ctx),
            asf_preroll(ctx),
            asf_max_packet_size(ctx),
            ctx->data_packets_count,
            asf_is_broadcast(ctx) != 0,
            asf_has_playready(ctx) != 0,
            asf_dataobject_offset(ctx),
            asf_indexobject_offset(ctx)};
}

std::string codec_summary(const StreamFacts &s) {
    std::string name = codec_name(s.type, s.tag);
    std::string text = stream_type_name(s.type);
    if (!name.empty()) text += " " + name;
    text += " (codec " + std::to_string(s.codec_id) + ", tag " + codec_tag_text(s.type, s.tag) + ")";
    return text;
}

std::string parameter_summary(const StreamFacts &s) {
    std::string text;
    if (s.type == 1) {
        text = std::to_string(s.channels) + (s.channels == 1 ? " channel, " : " channels, ") +
               std::to_string(s.sample_rate) + " Hz, " + std::to_string(s.bits) + " bits, block align " +
               std::to_string(s.block_align) + ", " + std::to_string(s.bit_rate) + " bit/s, ";
    } else if (s.type == 2) {
        text = std::to_string(s.width) + "x" + std::to_string(s.height) + ", " + std::to_string(s.bits) +
               " bits, ";
    } else {
        text = "type-specific data " + std::to_string(s.decoder_info_size) + " bytes, ";
    }
    return text + "extra data " + std::to_string(s.extradata_size) + " bytes, buffer " +
           std::to_string(s.buffer_size) + " bytes, mutex " + std::to_string(s.mutex_index);
}

std::string index_summary(const IndexFacts &ix) {
    return "stream " + std::to_string(ix.stream) + ": " + std::to_string(ix.count) +
           (ix.count == 1 ? " entry" : " entries") + ", one every " +
           std::to_string(units_to_ms(ix.interval)) + " ms";
}

void print_text(const AsfFile &file) {
    asf_context_t *ctx = file.ctx();
    FileFacts f = file_facts(ctx);
    print_row("file", file.path());
    print_row("duration", std::to_string(f.duration_ms) + " ms (preroll excluded)");
    print_row("preroll", std::to_string(f.preroll_ms) + " ms");
    print_row("packet size", std::to_string(f.packet_size) + " bytes");
    print_row("packets", std::to_string(f.packet_count));
    print_row("broadcast", f.broadcast ? "yes" : "no");
    print_row("protected", f.protected_marker ? "yes (PlayReady)" : "no");
    print_row("data offset", std::to_string(f.data_offset));
    print_row("index offset", std::to_string(f.index_offset));

    std::printf("\n");
    std::vector<StreamFacts> streams = collect_streams(ctx);
    if (streams.empty()) print_row("streams", "none");
    for (const StreamFacts &s : streams) {
        print_row("stream " + std::to_string(s.number), codec_summary(s));
        print_row("", parameter_summary(s));
    }

    std::printf("\n");
    for (MetaField field : kMetaFields) print_row(meta_name(field), meta_utf8(ctx, field));

    std::printf("\n");
    std::vector<IndexFacts> indexes = collect_indexes(ctx);
    if (indexes.empty()) print_row("index", "none");
    for (const IndexFacts &ix : indexes) print_row("index", index_summary(ix));
}

void print_stream_json(Json &json, const StreamFacts &s) {
    json.begin_object();
    json.field("number", s.number);
    json.field("type", stream_type_name(s.type));
    json.field("codec_id", s.codec_id);
    json.field("codec", codec_name(s.type, s.tag));
    json.field("tag", codec_tag_text(s.type, s.tag));
    json.field("channels", s.channels);
    json.field("sample_rate", s.sample_rate);
    json.field("bits", s.bits);
    json.field("block_align", s.block_align);
    json.field("bit_rate", s.bit_rate);
    json.field("width", s.width);
    json.field("height", s.height);
    json.field("extradata_size", s.extradata_size);
    json.field("decoder_info_size", s.decoder_info_size);
    json.field("buffer_size", s.buffer_size);
    json.field("mutex_index", s.mutex_index);
    json.end_object();
}

void print_json(const AsfFile &file) {
    asf_context_t *ctx = file.ctx();
    FileFacts f = file_facts(ctx);
    Json json(stdout);
    json.begin_object();
    json.field("file", file.path());
    json.field("duration_ms", f.duration_ms);
    json.field("preroll_ms", f.preroll_ms);
    json.field("packet_size", f.packet_size);
    json.field("packet_count", f.packet_count);
    json.field("broadcast", f.broadcast);
    json.field("protected", f.protected_marker);
    json.field("data_offset", f.data_offset);
    json.field("index_offset", f.index_offset);
    json.key("streams").begin_array();
    for (const StreamFacts &s : collect_streams(ctx)) print_stream_json(json, s);
    json.end_array();
    json.key("metadata").begin_object();
    for (MetaField field : kMetaFields) json.field(meta_name(field), meta_utf8(ctx, field));
    json.end_object();
    json.key("index").begin_array();
    for (const IndexFacts &ix : collect_indexes(ctx)) {
        json.begin_object();
        json.field("stream", ix.stream);
        json.field("interval", ix.interval);
        json.field("interval_ms", units_to_ms(ix.interval));
        json.field("entries", ix.count);
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

}  // namespace

int run_info(const Args &args) {
    AsfFile file;
    int rc = file.open(args.positional[0]);
    if (rc == kExitOk) rc = file.parse(HeaderParse::kWithIndex);
    if (rc != kExitOk) return rc;
    if (args.has("json")) {
        print_json(file);
    } else {
        print_text(file);
    }
    return kExitOk;
}

}  // namespace cli
