/* A host program that starts one guest program of the armhf root under qemu.
 *
 * Without binfmt_misc the host kernel cannot run an ARM program, so a guest
 * that starts a child which is itself a guest program (the tests' child JVMs,
 * the ARM build of the tool) is handed this launcher instead. It is static:
 * the guest's environment may carry LD_PRELOAD or LD_LIBRARY_PATH naming ARM
 * libraries, which a dynamic host program would try to load. LD_PRELOAD is
 * taken out of qemu's environment and given to the guest alone (-E).
 *
 * Built by scripts/test-arm.sh with the paths fixed at compile time:
 *   cc -static -DQEMU='"…/qemu-arm"' -DGUEST_ROOT='"…"' -DGUEST_PROGRAM='"…"'
 *      [-DGUEST_JVM] -o NAME launcher.c
 * GUEST_JVM adds -Djdk.lang.Process.launchMechanism=VFORK: the JVM's default
 * way of starting a child goes through its spawn helper, an ARM program. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if !defined(QEMU) || !defined(GUEST_ROOT) || !defined(GUEST_PROGRAM)
#error "QEMU, GUEST_ROOT and GUEST_PROGRAM must be given"
#endif

extern char **environ;

int main(int argc, char **argv) {
    const char *preload = getenv("LD_PRELOAD");
    char *preload_arg = NULL;
    if (preload != NULL && preload[0] != '\0') {
        size_t n = strlen(preload) + sizeof "LD_PRELOAD=";
        preload_arg = malloc(n);
        if (preload_arg == NULL) return 127;
        snprintf(preload_arg, n, "LD_PRELOAD=%s", preload);
    }
    unsetenv("LD_PRELOAD");

    char **args = calloc((size_t)argc + 8, sizeof *args);
    if (args == NULL) return 127;
    int k = 0;
    args[k++] = (char *)QEMU;
    args[k++] = (char *)"-L";
    args[k++] = (char *)GUEST_ROOT;
    if (preload_arg != NULL) {
        args[k++] = (char *)"-E";
        args[k++] = preload_arg;
    }
    args[k++] = (char *)GUEST_PROGRAM;
#ifdef GUEST_JVM
    args[k++] = (char *)"-Djdk.lang.Process.launchMechanism=VFORK";
#endif
    for (int i = 1; i < argc; ++i) args[k++] = argv[i];
    args[k] = NULL;
    execve(QEMU, args, environ);
    fprintf(stderr, "%s: cannot start %s: %s\n", argv[0], QEMU, strerror(errno));
    return 127;
}
