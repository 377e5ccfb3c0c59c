// The header walk: the Header Object's children, object by object, each
// handed to the handler its GUID selects, then the Data Object's fixed
// header. The same walk runs inside Header Extension data and the tail of
// Extended Stream Properties Objects.
#include "asf/header/header_walk.h"

#include <cstdio>

#include "asf/guids.h"
#include "asf/header/header_checks.h"
#include "asf/header/data_object.h"

namespace asfkit {

namespace {

struct HandlerEntry {
    int row;
    ObjectHandler handler;
};

// Tested in this order. Objects of any other kind are not read at all.
constexpr HandlerEntry kHandlers[] = {
    {ASF_File_Properties_Object, read_file_properties},
    {ASF_Stream_Properties_Object, read_stream_properties},
    {ASF_Content_Description_Object, read_content_description},
    {ASF_Codec_List_Object, read_codec_list},
    {ASF_Stream_Bitrate_Properties_Object, read_stream_bitrate_properties},
    {ASF_Header_Extension_Object, read_header_extension},
    {ASF_Extended_Stream_Properties_Object, read_extended_stream_properties},
    {ASF_Advanced_Mutual_Exclusion_Object, read_advanced_mutual_exclusion},
    {ASF_Stream_Prioritization_Object, read_stream_prioritization},
    {ASF_Protection_System_Identifier_Object, read_protection_system_identifier},
    {ASF_Marker_Object, read_marker_object},
};

ObjectHandler handler_for(const HeaderWalk &walk, const asf_guid_t &g) {
    if (walk.ctx == nullptr) {
        return walk.search == nullptr && guid_is(g, ASF_Header_Extension_Object) ? read_header_extension : nullptr;
    }
    for (const HandlerEntry &e : kHandlers)
        if (guid_is(g, e.row)) return e.handler;
    return nullptr;
}

int row_of(const asf_guid_t &g) {
    for (int row = 0; row < kGuidRows; ++row)
        if (guid_is(g, row)) return row;
    return -1;
}

// Lists a top-level object, or a child of a top-level Header Extension.
void note_span(HeaderWalk &walk, const asf_guid_t &id, int64_t start, int64_t size, int depth) {
    HeaderLayout *layout = walk.layout;
    if (layout == nullptr || (depth != 0 && depth != walk.extension_depth)) return;
    const ObjectSpan span{row_of(id), id, start, size, depth != 0};
    if (!layout->objects.push(span)) {
        layout->out_of_memory = true;
        walk.out_of_memory = true;
        return;
    }
    if (depth == 0 && span.row == ASF_Header_Extension_Object && layout->extension < 0)
        layout->extension = static_cast<int>(layout->objects.size() - 1);
}

// The top-level object that ends the walk, for the editor's search.
bool stop_at(HeaderWalk &walk, const asf_guid_t &id, int64_t start, int64_t size, int depth) {
    ChildSearch *search = walk.search;
    if (search != nullptr && depth == 0 && search->stop_at < 0) {
        search->stop_at = start;
        search->stop_size = size;
        search->stop_guid = id;
    }
    return false;
}

// One object of a run; false when it is malformed.
bool walk_one_object(HeaderWalk &walk, ObjectReader &parent, int64_t *length, int depth) {
    int64_t start = parent.pos();
    asf_guid_t id;
    parent.guid(&id);
    int64_t size = parent.le64();
    if (parent.overrun()) return stop_at(walk, id, start, -1, depth);
    if (size > *length || size < kObjectHeaderSize) return stop_at(walk, id, start, size, depth);
    // An object that reaches past its parent carries the walk past the
    // parent's end, which fails the parent as well.
    if (size > parent.end() - start) {
        parent.take(size - kObjectHeaderSize);
        return stop_at(walk, id, start, size, depth);
    }
    if (ChildSearch *search = walk.search; search != nullptr && depth == 0 && guid_is(id, search->row)) {
        search->found = true;
        search->child = ObjectSpan{search->row, id, start, size, false};
        return false;  // the walk ends here
    }
    note_span(walk, id, start, size, depth);
    if (walk.out_of_memory) return false;
    ObjectReader object(parent, start, size);
    if (ObjectHandler handler = handler_for(walk, id)) handler(walk, object, depth);
    if (walk.out_of_memory || object.overrun()) return false;
    object.skip_to_end();
    *length -= size;
    return true;
}

// Streams are numbered for mutual exclusion in list order: video 0, audio
// 0, 1, 2, ... (so the audio stream declared last is 0), others keep 0.
void number_streams_for_mutex(asf_context_t *ctx) {
    int audio = 0;
    for (asf_stream_t *st = ctx->streams; st != nullptr; st = st->next) {
        int type = asf_stream_type(st);
        if (type == 2) st->mutex_index = 0;
        else if (type == 1) st->mutex_index = audio++;
    }
}

// The Data Object's fixed header, which must follow the header.
bool read_data_object_header(asf_context_t *ctx, int64_t *data_size) {
    asf_guid_t id;
    asf_get_guid(ctx->io, &id);
    if (!guid_is(id, ASF_Data_Object)) return false;
    int64_t size = xmedia_io_le64(ctx->io);
    *data_size = size;
    ctx->data_size = size;
    xmedia_io_read(ctx->io, nullptr, 16);  // File ID
    ctx->total_packets = xmedia_io_le64(ctx->io);
    xmedia_io_le16(ctx->io);  // Reserved
    ctx->data_offset = xmedia_io_seek(ctx->io, 0, SEEK_CUR);
    // The packet budget is the File Properties' count, not the Data
    // Object's Total Data Packets (a broadcast file's 0 means no limit).
    ctx->packets_left = packet_budget(ctx);
    return true;
}

}  // namespace

int asf_read_header_objects(HeaderWalk &walk, ObjectReader &parent, int64_t length, int depth) {
    if (depth > kMaxWalkDepth) return 1;
    while (length > 0)
        if (!walk_one_object(walk, parent, &length, depth)) return 1;
    return 0;
}

void read_header_extension(HeaderWalk &walk, ObjectReader &object, int depth) {
    object.skip(16);  // Reserved Field 1
    object.skip(2);   // Reserved Field 2
    int64_t data_size = object.le32();
    if (object.overrun()) return;
    // Not compared with the object's size: a malformed inner object ends
    // the inner walk and the rest of the extension is skipped; reading
    // past the extension's end fails it (the view sees to that).
    const int outer = walk.extension_depth;
    if (depth == 0) walk.extension_depth = depth + 1;
    if (asf_read_header_objects(walk, object, data_size, depth + 1) != 0 && depth == 0) walk.inner_cut = true;
    walk.extension_depth = outer;
}

int parse_header(asf_context_t *ctx, int64_t *data_size, HeaderLayout *layout) {
    xmedia_io_t *io = ctx->io;
    // What the file holds bounds the walk as well as the declared sizes, so
    // that no size from a header longer than its file drives an allocation:
    // the length every reader of the context takes (xmedia_io_length,
    // cached, known from the open for the library's file streams).
    int64_t file_end = xmedia_io_length(io);
    Cursor cursor{io, xmedia_io_seek(io, 0, SEEK_SET)};
    asf_guid_t id;
    asf_get_guid(io, &id);  // not compared: asf_check tells an ASF file
    int64_t header_size = xmedia_io_le64(io);
    xmedia_io_le32(io);  // Number of Header Objects: the walk counts bytes
    const int reserved_1 = xmedia_io_byte(io);
    const int reserved_2 = xmedia_io_byte(io);
    cursor.pos = kHeaderObjectFixed;
    if (layout != nullptr) {
        layout->header_size = header_size;
        layout->reserved[0] = static_cast<uint8_t>(reserved_1);
        layout->reserved[1] = static_cast<uint8_t>(reserved_2);
        layout->file_size = file_end;
    }

    // A size below 30 walks nothing; testing first keeps INT64_MIN from overflowing.
    int64_t length = header_size > kHeaderObjectFixed ? header_size - kHeaderObjectFixed : 0;
    int64_t bound = length;
    if (file_end >= 0 && bound > file_end - kHeaderObjectFixed) bound = file_end - kHeaderObjectFixed;
    HeaderWalk walk(ctx, layout);
    ObjectReader run(cursor, kHeaderObjectFixed, bound);
    if (length > 0 && asf_read_header_objects(walk, run, length, 0) != 0) return 1;
    if (!read_data_object_header(ctx, data_size)) return 1;
    if (layout != nullptr) {
        layout->complete = !walk.inner_cut;
        layout->data_object_follows = true;
    }
    number_streams_for_mutex(ctx);
    check_file_properties(ctx, file_end);
    return 0;
}

DecodeStatus walk_header_layout(xmedia_io_t *io, HeaderLayout &layout, bool cached_length) {
    // A stream that cannot tell its length (a pipe read in order) is
    // bounded by the header's own size alone.
    const int64_t measured = cached_length ? xmedia_io_length(io) : xmedia_io_seek(io, 0, SEEK_END);
    if (xmedia_io_seek(io, 0, SEEK_SET) != 0) return DecodeStatus::kIoFailed;
    const int64_t file_end = measured >= 0 ? measured : INT64_MAX;
    layout.file_size = measured;
    Cursor cursor{io, 0};
    ObjectReader file(cursor, 0, file_end);
    asf_guid_t id;
    file.guid(&id);
    layout.header_size = file.le64();
    file.le32();  // Number of Header Objects: wrong in some files, recounted on writing
    layout.reserved[0] = static_cast<uint8_t>(file.u8());
    layout.reserved[1] = static_cast<uint8_t>(file.u8());
    if (file.overrun() || !guid_is(id, ASF_Header_Object) || layout.header_size < kHeaderObjectFixed ||
        layout.header_size > file_end)
        return DecodeStatus::kOk;
    const int64_t length = layout.header_size - kHeaderObjectFixed;
    ObjectReader run(file, kHeaderObjectFixed, length);
    HeaderWalk walk(nullptr, &layout);
    const bool walked = asf_read_header_objects(walk, run, length, 0) == 0;
    if (layout.out_of_memory) return DecodeStatus::kNoMemory;
    layout.complete = walked && !walk.inner_cut;
    if (layout.complete && layout.header_size + kDataObjectHeaderSize <= file_end) {
        file.seek_to(layout.header_size);
        file.guid(&id);
        layout.data_object_follows = guid_is(id, ASF_Data_Object);
    }
    return DecodeStatus::kOk;
}

void find_header_child(xmedia_io_t *io, int64_t file_end, ChildSearch &search) {
    if (file_end < kHeaderObjectFixed || xmedia_io_seek(io, 0, SEEK_SET) != 0) return;
    Cursor cursor{io, 0};
    ObjectReader file(cursor, 0, file_end);
    asf_guid_t id;
    file.guid(&id);  // not compared
    search.header_size = file.le64();
    // Number of Header Objects and the reserved bytes, in one read: no
    // transfer of this walk is of a single byte, which a stream that moves
    // part of a transfer could not tell from the end of the file.
    uint8_t fields[6] = {};
    file.read(fields, 6);
    // A size below 30 holds no child.
    const int64_t length = search.header_size > kHeaderObjectFixed ? search.header_size - kHeaderObjectFixed : 0;
    const int64_t bound = length < file_end - kHeaderObjectFixed ? length : file_end - kHeaderObjectFixed;
    ObjectReader run(file, kHeaderObjectFixed, bound);
    HeaderWalk walk(nullptr, nullptr);
    walk.search = &search;
    const bool walked = length == 0 || asf_read_header_objects(walk, run, length, 0) == 0;
    search.complete = walked && !search.found;
}

}  // namespace asfkit

extern "C" {

int asf_parseheader_only(asf_context_t *ctx, int64_t *data_size) {
    return asfkit::parse_header(ctx, data_size, nullptr);
}

}  // extern "C"
