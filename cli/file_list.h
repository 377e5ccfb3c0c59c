// Commands that take FILE...: how the files are gathered and how their exit
// codes combine into the one the command returns.
#ifndef ASFKIT_CLI_FILE_LIST_H
#define ASFKIT_CLI_FILE_LIST_H

#include <string>
#include <vector>

namespace cli {

// The paths in the order given; a directory is replaced by the .asf, .wma
// and .wmv files below it (any letter case, every level, sorted by name,
// hidden entries and symbolic links to directories left out). A directory
// that cannot be read stays in the list, so that opening it reports why.
// leftovers (may be null) receives what interrupted tag edits left in those
// directories: .NAME.asfkit-XXXXXX temporary files and .NAME.asfkit-journal
// journals.
std::vector<std::string> gather_files(const std::vector<std::string> &args,
                                      std::vector<std::string> *leftovers = nullptr);

// The exit code of a run over several files: 0 when each file gave 0, else
// the most serious code: the lowest failure code, the most basic failure (a
// file that cannot be opened before a bad header, before damage), then 13
// (a repair that left a loss), 12 (repaired), and 4 (not ASF) only when no
// file got another: a stray file in a tree of media must not hide the
// damage of another file.
int combine_exit_codes(int so_far, int code);

}  // namespace cli

#endif
