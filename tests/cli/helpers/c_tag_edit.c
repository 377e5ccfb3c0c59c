/* The tag editor's C interface as an app would call it, for the read-back
 * test of tag edits (tag_readers_test.py): each argument after the file is
 * one edit, all written by one commit.
 *     set:NAME=TEXT        the meaning NAME names (asf_tag_meaning_of), as text
 *     dword:NAME=N         the same as a DWORD
 *     remove:NAME          the meaning with every copy
 *     cover:TYPE:MIME:IMAGE  every picture of TYPE replaced by the image file
 * With --fd JOURNAL first, the file is opened read-write and edited through
 * its descriptor (asf_tag_editor_open_fd) with that journal path.
 * Exit 0, or 1 with a line on standard error; a failed commit exits
 * 20 + its result (ASF_TAGS_...) with the editor's line. */
#include <asfkit/asfkit.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int failed(const char *what, const char *arg, int result) {
    fprintf(stderr, "c_tag_edit: %s '%s': result %d\n", what, arg, result);
    return 1;
}

static unsigned char *read_file(const char *path, uint32_t *size) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) return NULL;
    unsigned char *data = NULL;
    size_t n = 0, cap = 0, got;
    do {
        if (n == cap) {
            cap = cap ? cap * 2 : 65536;
            unsigned char *grown = realloc(data, cap);
            if (grown == NULL) break;
            data = grown;
        }
        got = fread(data + n, 1, cap - n, f);
        n += got;
    } while (got > 0);
    fclose(f);
    *size = (uint32_t)n;
    return data;
}

static int edit(asf_tag_editor_t *ed, char *arg) {
    char *colon = strchr(arg, ':');
    if (colon == NULL) return failed("unknown edit", arg, -1);
    *colon = '\0';
    char *rest = colon + 1;
    int r;
    if (strcmp(arg, "remove") == 0) {
        r = asf_tag_editor_remove_meaning(ed, asf_tag_meaning_of(rest), NULL);
    } else if (strcmp(arg, "cover") == 0) {
        char *mime = strchr(rest, ':');
        char *image = mime != NULL ? strchr(mime + 1, ':') : NULL;
        if (image == NULL) return failed("cover needs TYPE:MIME:IMAGE", rest, -1);
        *mime++ = '\0';
        *image++ = '\0';
        asf_picture_t p;
        memset(&p, 0, sizeof p);
        p.picture_type = atoi(rest);
        p.mime = mime;
        p.description = "";
        unsigned char *bytes = read_file(image, &p.size);
        if (bytes == NULL) return failed("cannot read", image, -1);
        p.data = bytes;
        r = asf_tag_editor_set_cover(ed, &p);
        free(bytes);
    } else {
        char *eq = strchr(rest, '=');
        if (eq == NULL) return failed("expected NAME=VALUE", rest, -1);
        *eq = '\0';
        asf_tag_t t;
        memset(&t, 0, sizeof t);
        if (strcmp(arg, "dword") == 0) {
            t.type = ASF_TAG_DWORD;
            t.number = strtoull(eq + 1, NULL, 10);
        } else {
            t.type = ASF_TAG_UNICODE;
            t.text = eq + 1;
        }
        r = asf_tag_editor_set_meaning(ed, asf_tag_meaning_of(rest), &t);
    }
    return r == ASF_TAGS_OK ? 0 : failed("edit", rest, r);
}

int main(int argc, char **argv) {
    const char *journal = NULL;
    if (argc >= 3 && strcmp(argv[1], "--fd") == 0) {
        journal = argv[2];
        argv += 2;
        argc -= 2;
    }
    if (argc < 2) {
        fputs("usage: c_tag_edit [--fd JOURNAL] FILE EDIT...\n", stderr);
        return 1;
    }
    int result = 0;
    int fd = -1;
    asf_tag_editor_t *ed;
    if (journal != NULL) {
        fd = open(argv[1], O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "c_tag_edit: cannot open '%s': %s\n", argv[1], strerror(errno));
            return 1;
        }
        ed = asf_tag_editor_open_fd(fd, journal, &result);
    } else {
        ed = asf_tag_editor_open(argv[1], &result);
    }
    if (ed == NULL) {
        if (fd >= 0) close(fd);
        return failed("cannot open", argv[1], result);
    }
    int status = 0;
    for (int i = 2; i < argc && status == 0; ++i) status = edit(ed, argv[i]);
    if (status == 0) {
        result = asf_tag_editor_commit(ed, NULL, NULL);
        if (result != ASF_TAGS_OK) {
            failed("commit", asf_tag_editor_error(ed), result);
            status = 20 + result;
        }
    }
    asf_tag_editor_close(ed);
    if (fd >= 0) close(fd);
    return status;
}
