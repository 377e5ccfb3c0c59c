// Ctrl-C, a terminal hung up or a kill during a tag edit: the temporary
// file of a moving edit must not outlive the tool. The library writes it
// unnamed where the file system allows; elsewhere it is named beside the
// file (the library's rule, asf_tag_leftover, tells its name), and these
// handlers remove such a file of the edited path when it is this edit's
// own or stale (its writer's lock free), never one another program is
// writing for the same name, before the signal goes on to the handler installed
// before (a batch's, that says how far it got) or ends the tool as it would
// have. The journal of an in-place edit is left: the next open completes it.
#ifndef ASFKIT_CLI_EDIT_SIGNALS_H
#define ASFKIT_CLI_EDIT_SIGNALS_H

#include <signal.h>

#include <string>

namespace cli {

// Installed for the lifetime of the object; one edit at a time.
class EditSignals {
public:
    explicit EditSignals(const std::string &path);
    ~EditSignals();
    EditSignals(const EditSignals &) = delete;
    EditSignals &operator=(const EditSignals &) = delete;

private:
    struct sigaction old_[3];
};

}  // namespace cli

#endif
