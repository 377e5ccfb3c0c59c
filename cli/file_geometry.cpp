#include "file_geometry.h"

#include <cstdint>

namespace cli {

namespace {

constexpr int64_t kDataObjectHeader = ASF_DATA_OBJECT_HEADER_SIZE;

std::string packet_text(const FileGeometry &g, int64_t packet) {
    std::string text = "data packet " + std::to_string(packet);
    if (g.packet_count > 0) text += " of " + std::to_string(g.packet_count);
    return text;
}

}  // namespace

FileGeometry file_geometry(asf_context_t *ctx, int64_t file_size) {
    FileGeometry g;
    g.file_size = file_size;
    g.data_offset = asf_dataobject_offset(ctx);
    // A live recording stores the fixed header's size alone: its data runs
    // to the end of the file.
    const bool size_known = asf_data_size_known(ctx) != 0;
    g.data_end = size_known ? asf_indexobject_offset(ctx) : file_size;
    // A size near 2^64 wraps the end below the data: it lies beyond any
    // position a file can have.
    if (g.data_end < g.data_offset) g.data_end = INT64_MAX;
    g.packet_size = asf_max_packet_size(ctx);
    // The packets the Data Object has room for; its size is what bounds the
    // reader, and it stays right when the File Properties' count does not.
    // A live recording states neither.
    if (size_known && g.packet_size > 0 && g.data_end > g.data_offset) {
        int64_t span = g.data_end - g.data_offset;
        g.packet_count = span / g.packet_size + (span % g.packet_size != 0 ? 1 : 0);
    } else {
        g.packet_count = ctx->data_packets_count > 0 ? ctx->data_packets_count : 0;
    }
    return g;
}

int64_t FileGeometry::packet_at(int64_t pos) const {
    if (packet_size <= 0 || pos < data_offset || pos >= data_end) return -1;
    return (pos - data_offset) / packet_size;
}

std::string FileGeometry::locate(int64_t pos) const {
    if (pos > file_size) {
        return "byte " + std::to_string(pos) + ", beyond the end of the file (" + std::to_string(file_size) +
               " bytes)";
    }
    if (pos == file_size) return "byte " + std::to_string(pos) + ", the end of the file";
    return describe(pos);
}

std::string FileGeometry::describe(int64_t pos) const {
    if (pos < 0) return "an unknown position";
    std::string text;
    int64_t at = pos;
    if (pos >= file_size) {
        at = file_size;
        text = "the file ends at byte " + std::to_string(file_size);
    } else {
        text = "byte " + std::to_string(pos);
    }
    int64_t packet = packet_at(at);
    if (packet >= 0) return text + ", inside " + packet_text(*this, packet);
    if (at < data_offset - kDataObjectHeader) return text + ", inside the header";
    if (at < data_offset) return text + ", inside the Data Object's header";
    if (at >= data_end && at < file_size) return text + ", behind the data";
    return text;
}

}  // namespace cli
