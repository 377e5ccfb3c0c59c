// Command-line parsing shared by the subcommands: long options only, as
// "--name value" or "--name=value", "--" ending the options.
#ifndef ASFKIT_CLI_ARGS_H
#define ASFKIT_CLI_ARGS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cli {

struct OptionDef {
    const char *name;   // without the leading "--"
    bool takes_value;
    char short_name = 0;  // "-x" for the same option, 0 for none
};

struct Command {
    const char *name;
    const char *usage;  // the --help text, exit codes appended
    std::vector<OptionDef> options;
    size_t positional;  // number of positional arguments (the least, with many_files)
    bool many_files = false;  // the last positional argument is FILE... (one or more)
};

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;  // options with a value; the last one given wins
    // Every option as given, in order, for options that may be repeated.
    std::vector<std::pair<std::string, std::string>> ordered;
    bool help = false;

    bool has(const std::string &name) const { return values.count(name) != 0; }
    const std::string &value(const std::string &name) const { return values.at(name); }
};

// Fills args from argv[first..argc). Returns kExitOk, or kExitUsage after
// printing what is wrong. --help is always accepted and skips the count check.
int parse_args(const Command &command, int argc, char **argv, int first, Args &args);

// Prints the command's usage and the exit codes to standard output.
void print_usage(const Command &command);

// Strict decimal integer in [min, max]; false for anything else.
bool parse_int(const std::string &text, int64_t min, int64_t max, int64_t &out);
// A finite decimal number of seconds, 0 or more and at most max.
bool parse_seconds(const std::string &text, double max, double &out);

}  // namespace cli

#endif
