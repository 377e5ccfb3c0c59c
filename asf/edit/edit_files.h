// Small file operations shared by the commits: the names beside a user's
// file, syncing a directory, the file size limit.
#ifndef ASFKIT_ASF_EDIT_EDIT_FILES_H
#define ASFKIT_ASF_EDIT_EDIT_FILES_H

#include <cstdint>

#include "asf/pod_vec.h"

namespace asfkit {

// The directory part of a path ("." for none) and the name in it, each
// NUL-terminated. False when memory is exhausted.
bool split_path(const char *path, ByteBuf &dir, ByteBuf &base);
// dir/.base<suffix>, NUL-terminated: the journal (".asfkit-journal") and the
// temporary files (".asfkit-XXXXXX") of a file are named so.
bool side_name(const char *dir, const char *base, const char *suffix, ByteBuf &out);
constexpr const char *kJournalSuffix = ".asfkit-journal";
constexpr const char *kTempSuffix = ".asfkit-";

// What a name in a user's folder is to the commits: one of the temporary
// files of a moving edit (".NAME.asfkit-" and six letters or digits, as
// mkstemp or the unnamed file's link make them), an in-place edit's
// journal (".asfkit-" 16 hex digits ".journal", named after its file's
// device and inode) or an earlier version's (".NAME.asfkit-journal").
// base (may be null: any file's) narrows the temporary files to those of
// the file named base. Only string work: a signal handler may ask.
enum class Leftover { kNone, kTemp, kJournal, kOldJournal };
Leftover leftover_kind(const char *entry, const char *base);

// Opens path (flags: O_RDONLY or O_RDWR; O_CLOEXEC is added) without
// blocking on a FIFO, and refuses what is not a regular file: errno EISDIR
// for a directory, ENODEV for a device, a FIFO or a socket. -1 with errno
// on failure.
int open_regular(const char *path, int flags);

// fsync of the directory holding path (a removed or renamed name made
// durable). False with errno on failure.
bool sync_parent_dir(const char *path);

// Whether a file may grow to length under the process's file size limit
// (RLIMIT_FSIZE): beyond it a write fails with EFBIG, and raises SIGXFSZ,
// which ends a process that has not ignored it.
bool within_size_limit(int64_t length);

}  // namespace asfkit

#endif
