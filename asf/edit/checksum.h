// CRC-32 (the polynomial of zlib and PNG) over the records of a journal, so
// that one torn by a crash is told from a whole one.
#ifndef ASFKIT_ASF_EDIT_CHECKSUM_H
#define ASFKIT_ASF_EDIT_CHECKSUM_H

#include <cstddef>
#include <cstdint>

namespace asfkit {

// crc continues a checksum over earlier bytes (0 to start).
uint32_t crc32_update(uint32_t crc, const uint8_t *p, size_t n);

}  // namespace asfkit

#endif
