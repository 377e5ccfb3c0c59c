// Exit codes of the asfkit tool. Scripts tell the failures apart by them, so
// the numbers are fixed; --help and the README list them.
#ifndef ASFKIT_CLI_EXIT_CODES_H
#define ASFKIT_CLI_EXIT_CODES_H

namespace cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitInternal = 1,      // out of memory, output could not be written
    kExitUsage = 2,         // unknown command or option, bad argument
    kExitCannotOpen = 3,    // missing, unreadable or not a regular file
    kExitNotAsf = 4,        // no ASF Header Object at the start
    kExitBadHeader = 5,     // the header does not parse
    kExitDamagedData = 6,   // data, index or header counts found damaged
    kExitEditFailed = 7,    // meta, tags, repair: the edit was not written
    kExitNotFound = 8,      // seek: no media object near the time
    kExitNoPicture = 9,     // cover: the file holds no picture
    kExitBusy = 10,         // meta, tags, repair: the file is being edited by another program
    kExitNotSynced = 11,    // meta, tags, repair: the edit is written, its sync to the disk failed (or kept in
                            // the file's mark and journal, for the next writable open to complete)
    kExitRepaired = 12,     // repair: mended (0 is "nothing to repair")
    kExitBeyondRepair = 13, // repair: mended as far as it goes, a loss remains
};

// The table printed by every --help.
extern const char kExitCodeHelp[];

}  // namespace cli

#endif
