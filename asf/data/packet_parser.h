// Private steps of the data packet reader and the extent of the data it
// reads. The packet reader (packet_parser.cpp) calls the steps in this order
// for every packet: error correction, parsing information, then for every
// payload its header and the assembly (assembly.cpp).
#ifndef ASFKIT_ASF_PACKET_PARSER_H
#define ASFKIT_ASF_PACKET_PARSER_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

// Results of asf_read_error_correction.
enum ErrorCorrectionResult {
    kEcStop = -1,               // read failure, end of file or end of the data
    kEcSkipPacket = 0,          // opaque packet (or a damaged one): skip the rest
    kEcParsingInfo = 1,         // the parsing information follows
    kEcLengthTypeFlagsRead = 2, // no error correction data: the byte read was
                                // the Length Type Flags, already stored
    kEcScanPaused = 3           // streaming: the resynchronisation scan passed
                                // its bytes for one call inside a run of
                                // damage; the next call scans on
};

// Payload extension data up to this length is kept in the context's inline
// store, longer data in replicated_heap.
constexpr uint32_t kInlineReplicated = sizeof(asf_context_t::replicated_data);

int asf_read_error_correction(asf_context_t *ctx);
// The value of a field of length type 0..3 (absent, 1, 2 or 4 bytes); adds
// the bytes read to *count.
int asf_read_sized_value(xmedia_io_t *io, int length_type, int *count);
// 0, or 2 when the packet is not acceptable. flags_read: the Length Type
// Flags were the packet's first byte and are in ctx->length_type_flags.
int asf_read_parsing_info(asf_context_t *ctx, bool flags_read);
// 0, or 2 when the payload does not fit its media object.
int asf_read_payload_header(asf_context_t *ctx);

// 0 payload handled (*out set when it completed an object); 1 read failure
// or a compressed payload longer than the rest of the packet; 2 no stream of
// that number (the payload was passed over).
int asf_read_payload_data(asf_context_t *ctx, xmedia_packet_t **out);
// De-interleaves an audio spread object in place.
void asf_descramble(asf_stream_t *st, xmedia_packet_t *pkt);

// The first byte behind the data packets; INT64_MAX when the Data Object's
// size does not tell (0, or a broadcast file's placeholder of 50 or less).
int64_t data_end(const asf_context_t *ctx);
bool data_end_known(const asf_context_t *ctx);
// Packets the reader may read after the header parse; -1 for no limit, which
// is what a broadcast file's Data Packets Count of 0 means.
int64_t packet_budget(const asf_context_t *ctx);

}  // namespace asfkit

#endif
