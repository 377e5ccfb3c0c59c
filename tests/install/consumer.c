/* A program built against an installed asfkit, found through pkg-config or
 * find_package: it reads the header of the file it is given. */
#include <asfkit/asfkit.h>

#include <stdio.h>

int main(int argc, char **argv) {
    xmedia_io_t *io;
    asf_context_t *ctx;
    int result;
    if (argc != 2) return 2;
    io = asf_posix_io_open(argv[1], 0);
    if (io == NULL) return 3;
    ctx = asf_create(io, NULL);
    if (ctx == NULL) return 4;
    asf_set_diagnostics(ctx, NULL, NULL);
    result = asf_parseheader(ctx);
    if (result == 0) {
        printf("duration %lld ms, %d streams, packet size %d\n", (long long)asf_duration(ctx),
               asf_stream_count(ctx), (int)asf_max_packet_size(ctx));
    }
    asf_destroy(ctx);
    asf_posix_io_close(io);
    return result == 0 ? 0 : 5;
}
