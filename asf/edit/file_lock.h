// The lock that keeps two editors of one file apart: an exclusive advisory
// lock on the file's first byte, held from the check that the file is still
// as the editor read it to the end of the write or the rename; and the
// readers' byte, which an in-place write takes from asfkit's readers.
#ifndef ASFKIT_ASF_EDIT_FILE_LOCK_H
#define ASFKIT_ASF_EDIT_FILE_LOCK_H

#include "asf/edit/edit_steps.h"

namespace asfkit {

// Takes the lock on fd's open file, waiting up to call.lock_wait_ms for
// another editor to release it. An open-file-description lock (F_OFD_SETLK)
// belongs to this descriptor alone, so that two editors in one process
// exclude each other as two processes do, and is released when fd closes;
// kernels without it get flock, which asfkit's editors honour alike.
// shared: a read lock (fd may be read-only), which keeps editors out but
// not other readers. CommitResult::kOk, CommitResult::kBeingEdited (still held by another) or
// CommitResult::kIoFailed, reported with path.
CommitResult lock_for_edit(int fd, const char *path, const EditCall &call, bool shared = false);
// Releases it (a caller's descriptor stays open after the commit). On a
// caller's descriptor this would release the caller's own locks too: the
// commit and the editor lock a description of their own instead
// (own_description), and release it by closing it.
void unlock_edit(int fd);

// The readers' byte (kReadersLockByte, xmedia/sys_io.h) taken exclusively
// before an in-place write, waiting up to call.lock_wait_ms for asfkit's
// readers of the file to close it: kOk, kBeingEdited ("in use") or kIoFailed.
// A kernel without open file description locks: kOk at once.
CommitResult lock_out_readers(int fd, const char *path, const EditCall &call);
void let_readers_in(int fd);

// A new open file description of fd's file (through /proc), with fd's access
// mode: the locks taken on it are its own. -1 where there is none to be had
// (no /proc) or it is not fd's file.
int own_description(int fd);

}  // namespace asfkit

#endif
