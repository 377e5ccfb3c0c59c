// What the fuzz targets share: the input as a byte stream, option bytes taken
// from the input's end, and checks that walk every accessor and touch every
// block the library hands out, so that the sanitizers see each extent.
#ifndef ASFKIT_FUZZ_SUPPORT_H
#define ASFKIT_FUZZ_SUPPORT_H

#include <asfkit/asf.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "support/memory_io.h"

namespace fuzz {

using testing_io::Bytes;
using testing_io::MemoryIo;

// Starts an input: the library's live allocation is capped per input at
// ASFKIT_FUZZ_ALLOC_MB (environment, default 64) MiB; beyond it the run
// aborts and the input is kept. Every target calls it first.
void begin_input();

// Option bytes, read from the end of the input backwards, so that the start
// of the input stays a plain ASF file (the seeds are real files).
class Knobs {
public:
    Knobs(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t byte();
    uint32_t u32();
    uint64_t u64();

private:
    const uint8_t *data_;
    size_t size_;
    size_t taken_ = 0;
};

// Reports a broken invariant the way a sanitizer reports a fault: the run
// stops and libFuzzer keeps the input.
[[noreturn]] void fail(const char *what);
inline void check(bool ok, const char *what) {
    if (!ok) fail(what);
}

// Reads every byte of [p, p + n) and folds them, so that an extent that is
// wrong shows as an out-of-bounds read.
uint32_t touch(const void *p, int64_t n);

// The metadata converter: the library's own, with its result remembered so
// that release_converted frees exactly what it made (the accessors also
// return a shared static empty string, which must never be freed).
char *convert(const void *utf16le, int count);
void release_converted(char *s);

// A stream open for writing that discards everything (asf_printindex).
FILE *null_sink();

// Every file, metadata, stream and probe accessor of a context.
void check_context(asf_context_t *ctx);
// Every accessor of a finished packet, the caller's setters and the
// extension lookup for every row.
void check_packet(asf_context_t *ctx, xmedia_packet_t *pkt);

// The asf_parse loop to its end (result 1), checking each packet. Every call
// that does not end the data consumes at least one byte of the stream, so a
// loop longer than `max_calls` is a hang; it fails the run. Returns the
// number of objects delivered.
size_t parse_to_end(asf_context_t *ctx, size_t max_calls);
// Up to `calls` calls of asf_parse, stopping at result 1.
void parse_some(asf_context_t *ctx, int calls);

}  // namespace fuzz

#endif
