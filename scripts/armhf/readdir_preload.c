/* Guest-only preload for the armhf root (listed in its etc/ld.so.preload).
 *
 * Under qemu user-mode emulation the guest's getdents64 reaches the host's
 * 64-bit kernel, and ext4 hands out 64-bit directory offsets; the 32-bit
 * readdir() that the armhf JVM calls must fit them into 32 bits and fails
 * with EOVERFLOW, so File.list() returns nothing. A 32-bit process on a
 * device gets 32-bit offsets from the kernel and never sees this. readdir()
 * is answered here from readdir64(), the offset cut to 32 bits (it is only
 * ever handed back to seekdir, which the JVM does not call). */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <stddef.h>
#include <string.h>

#if !defined(__USE_FILE_OFFSET64) && !defined(__LP64__)
struct dirent *readdir(DIR *dir) {
    static __thread struct dirent out;
    struct dirent64 *in = readdir64(dir);
    if (in == NULL) return NULL;
    out.d_ino = (__ino_t)in->d_ino;
    out.d_off = (__off_t)in->d_off;
    out.d_type = in->d_type;
    size_t n = strnlen(in->d_name, sizeof out.d_name - 1);
    memcpy(out.d_name, in->d_name, n);
    out.d_name[n] = '\0';
    out.d_reclen = (unsigned short)(offsetof(struct dirent, d_name) + n + 1);
    return &out;
}
#endif
