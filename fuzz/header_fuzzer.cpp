// The full header parse of an arbitrary file, then every accessor and the
// object probes, then asf_destroy (leaks show at the end of the run).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin_input();
    fuzz::MemoryIo mem(fuzz::Bytes(data, data + size));
    asf_context_t *ctx = asf_create(mem.io(), fuzz::convert);
    fuzz::check(ctx != nullptr, "asf_create failed");
    int r = asf_parseheader(ctx);
    fuzz::check(r == 0 || r == 1, "asf_parseheader result out of range");
    fuzz::check_context(ctx);
    xmedia_io_seek(mem.io(), 0, SEEK_SET);
    asf_check(ctx);
    int64_t object_size = 0;
    xmedia_io_seek(mem.io(), 0, SEEK_SET);
    asf_check_guid(ctx, ASF_Header_Object, &object_size);
    asf_get_headersize(ctx);
    asf_destroy(ctx);
    return 0;
}
