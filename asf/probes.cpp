// Object probes: read a GUID, test the next object's kind, find where the
// data packets begin. They use the context's byte stream and nothing else.
#include <asfkit/asf.h>

#include <cstdio>

#include "asf/guids.h"
#include "xmedia/byte_order.h"

using asfkit::store_le;

extern "C" {

int64_t asf_get_guid(xmedia_io_t *io, asf_guid_t *guid) {
    // Data1, Data2, Data3 and the first pair of Data4 through the
    // little-endian readers, stored back least significant byte first, so
    // the bytes equal the file's on any host; the last six bytes as they are.
    store_le(guid->bytes, static_cast<uint32_t>(xmedia_io_le32(io)), 4);
    store_le(guid->bytes + 4, static_cast<uint32_t>(xmedia_io_le16(io)), 2);
    store_le(guid->bytes + 6, static_cast<uint32_t>(xmedia_io_le16(io)), 2);
    store_le(guid->bytes + 8, static_cast<uint32_t>(xmedia_io_le16(io)), 2);
    return xmedia_io_read(io, guid->bytes + 10, 6);
}

int asf_check_guid(asf_context_t *ctx, int row, int64_t *size) {
    asf_guid_t g;
    asf_get_guid(ctx->io, &g);
    *size = xmedia_io_le64(ctx->io);
    return asfkit::guid_is(g, row) ? 1 : 0;
}

int asf_get_headersize(asf_context_t *ctx) {
    int64_t here = xmedia_io_seek(ctx->io, 0, SEEK_CUR);
    xmedia_io_seek(ctx->io, 0, SEEK_SET);
    asf_guid_t g;
    asf_get_guid(ctx->io, &g);
    int64_t size = xmedia_io_le64(ctx->io);
    xmedia_io_seek(ctx->io, here, SEEK_SET);
    // Header size + the Data Object's fixed header is the first data packet
    // when the Data Object follows the Header Object.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(size)) +
                            static_cast<uint32_t>(asfkit::kDataObjectHeaderSize));
}

int asf_check(asf_context_t *ctx) {
    asf_guid_t g;
    asf_get_guid(ctx->io, &g);
    return asfkit::guid_is(g, ASF_Header_Object) ? 1 : 0;
}

}  // extern "C"
