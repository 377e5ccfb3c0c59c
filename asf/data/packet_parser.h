// Private steps of the data packet reader; the extent of the data it reads
// is the header's (asf/header/data_object.h). The packet reader
// (packet_parser.cpp) calls the steps in this order for every packet: error
// correction, parsing information, then for every payload its header and the
// assembly (assembly.cpp).
#ifndef ASFKIT_ASF_PACKET_PARSER_H
#define ASFKIT_ASF_PACKET_PARSER_H

#include <asfkit/asf.h>

#include <cstdint>

#include "asf/header/data_object.h"  // the extent of the data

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

// After a key seek the reader starts at the packet holding the key object's
// first payload; objects of the same stream that end in that packet before
// it are not delivered. The first object of the stream at or after the key
// ends the holding back; asf_reset (any reposition) clears it.
struct KeyHold {
    int stream;       // 0: nothing held back
    int64_t key_pos;  // file position of the key object's first payload data
};
void hold_back_until_key(asf_context_t *ctx, int stream, int64_t key_pos);
void hold_back_clear(asf_context_t *ctx);

}  // namespace asfkit

#endif
