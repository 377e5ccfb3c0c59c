// The subcommands: each has its Command (name, --help text, options) and a
// run function that gets the parsed arguments and returns the exit code.
#ifndef ASFKIT_CLI_COMMANDS_H
#define ASFKIT_CLI_COMMANDS_H

#include "args.h"

namespace cli {

extern const Command kInfoCommand;
extern const Command kPacketsCommand;
extern const Command kIndexCommand;
extern const Command kSeekCommand;
extern const Command kMetaCommand;
extern const Command kCheckCommand;
extern const Command kTagsCommand;
extern const Command kCoverCommand;
extern const Command kRepairCommand;

int run_info(const Args &args);
int run_packets(const Args &args);
int run_index(const Args &args);
int run_seek(const Args &args);
int run_meta(const Args &args);
int run_check(const Args &args);
int run_tags(const Args &args);
int run_cover(const Args &args);
int run_repair(const Args &args);

}  // namespace cli

#endif
