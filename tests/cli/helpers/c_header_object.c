/* The header object editor as an app would call it, for the tool's kill
 * and failure sweeps (edit_safety_test.py): the body of the file's Padding
 * Object replaced by zeros, 40 bytes longer (grow) or 100 bytes long
 * (shrink), through a file stream opened by path or (fd) a descriptor
 * stream over a descriptor of the file.
 *     c_header_object FILE grow|shrink [fd]
 * Exit as the tool's edits do: 0 written, 3 cannot open, 7 not written (the
 * file as it was), 10 being rewritten, 11 not confirmed on the disk or left
 * marked; the library's line on standard error. */
#include <asfkit/asfkit.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void print_line(void *user, const char *line) {
    (void)user;
    fprintf(stderr, "%s\n", line);
}

int main(int argc, char **argv) {
    if (argc < 3 || (strcmp(argv[2], "grow") != 0 && strcmp(argv[2], "shrink") != 0)) {
        fprintf(stderr, "usage: c_header_object FILE grow|shrink [fd]\n");
        return 2;
    }
    const int by_fd = argc > 3 && strcmp(argv[3], "fd") == 0;
    int fd = -1;
    xmedia_io_t *io = NULL;
    if (by_fd) {
        fd = open(argv[1], O_RDWR);
        if (fd >= 0) io = asf_fd_io_open(fd, 0);
    } else {
        io = asf_file_io_open(argv[1], O_RDWR);
    }
    if (io == NULL) {
        int err = errno;
        fprintf(stderr, "cannot open '%s': %s\n", argv[1], strerror(err));
        return err == EBUSY ? 10 : 3;
    }
    asf_context_t *ctx = asf_create(io, NULL);
    if (ctx == NULL) return 1;
    asf_set_diagnostics(ctx, print_line, NULL);
    int len = 0;
    void *old = asf_get_header_object(ctx, ASF_Padding_Object, &len);
    if (old == NULL) {
        fprintf(stderr, "'%s' has no Padding Object\n", argv[1]);
        return 1;
    }
    free(old);
    const int n = strcmp(argv[2], "grow") == 0 ? len + 40 : 100;
    void *body = calloc((size_t)n, 1);
    int r = body != NULL ? asf_set_header_object(ctx, ASF_Padding_Object, body, n) : -1;
    free(body);
    asf_destroy(ctx);
    if (by_fd) {
        asf_fd_io_close(io);
        close(fd);
    } else {
        asf_file_io_close(io);
    }
    switch (r) {
    case ASF_EDIT_OK: return 0;
    case ASF_EDIT_IO_FAILED:
        /* What the result means over a file stream. */
        fprintf(stderr, "c_header_object: '%s' not written, the file is as it was\n", argv[1]);
        return 7;
    case ASF_EDIT_NOT_SYNCED: return 11;
    default: fprintf(stderr, "result %d\n", r); return 1;
    }
}
