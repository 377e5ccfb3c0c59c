/*
 * Splits a subcommand's arguments into options and positionals by the table in its Command, and
 * converts number texts under stricter rules than the C library's. Parsing is one left-to-right
 * pass that stops at the first bad option; the positional count is checked after it, because
 * positionals may stand between options. Results are stored under the option's long name,
 * whichever spelling was typed. The number parsers write their output only on success.
 */
#include "args.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics.h"
#include "exit_codes.h"

namespace cli {

namespace {

const OptionDef *find_option(const Command &command, const std::string &name) {
    for (const OptionDef &option : command.options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

// The name must be exactly one character, so bundled letters such as "-ab" match nothing and are
// reported as unknown.
const OptionDef *find_short_option(const Command &command, const std::string &name) {
    if (name.size() != 1) return nullptr;
    for (const OptionDef &option : command.options) {
        if (option.short_name != 0 && name[0] == option.short_name) return &option;
    }
    return nullptr;
}

// "-1" or "-.5" is a (bad) number for a positional argument, not an option:
// the command then says what is wrong with the number.
bool looks_like_number(const char *arg) {
    return arg[0] == '-' && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

}  // namespace

int parse_args(const Command &command, int argc, char **argv, int first, Args &args) {
    bool options_ended = false;
    for (int i = first; i < argc; ++i) {
        const char *arg = argv[i];
        // A lone "-" counts as positional, as does everything after "--". The test for '\0' comes
        // before the later looks at arg[1] as part of an option.
        if (options_ended || arg[0] != '-' || arg[1] == '\0' || looks_like_number(arg)) {
            args.positional.emplace_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
            continue;
        }
        // Only a flag is set and the loop goes on, so a bad option further along still ends in a
        // usage error.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            args.help = true;
            continue;
        }
        std::string name = arg[1] == '-' ? arg + 2 : arg + 1;
        std::string value;
        bool inline_value = false;
        // The split is at the first '=', so "--name=a=b" gives the value "a=b". An empty value, as
        // in "--name=", still counts as given.
        size_t eq = name.find('=');
        if (eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
            inline_value = true;
        }
        const OptionDef *option = arg[1] == '-' ? find_option(command, name) : find_short_option(command, name);
        if (option == nullptr) {
            return fail(kExitUsage, "unknown option '%s' for '%s' (see 'asfkit %s --help')", arg,
                        command.name, command.name);
        }
        if (!option->takes_value) {
            if (inline_value) return fail(kExitUsage, "option '--%s' takes no value", option->name);
            // The empty string marks the flag as present: has() tests for the key, not for its
            // contents.
            args.values[option->name] = "";
            args.ordered.emplace_back(option->name, "");
            continue;
        }
        // The next argument is consumed whatever it looks like, even "--help" or "--", which lets
        // a value begin with a dash. The increment keeps the loop from reading it again.
        if (!inline_value) {
            if (i + 1 >= argc) return fail(kExitUsage, "option '--%s' needs a value", option->name);
            value = argv[++i];
        }
        args.values[option->name] = value;
        args.ordered.emplace_back(option->name, value);
    }
    // Has to precede the count checks, or asking for help without the file arguments would be an
    // error.
    if (args.help) return kExitOk;
    if (command.many_files && args.positional.size() < command.positional) {
        return fail(kExitUsage, "'%s' takes at least %zu argument%s, %zu given (see 'asfkit %s --help')",
                    command.name, command.positional, command.positional == 1 ? "" : "s",
                    args.positional.size(), command.name);
    }
    if (!command.many_files && args.positional.size() != command.positional) {
        return fail(kExitUsage, "'%s' takes %zu argument%s, %zu given (see 'asfkit %s --help')",
                    command.name, command.positional, command.positional == 1 ? "" : "s",
                    args.positional.size(), command.name);
    }
    return kExitOk;
}

void print_usage(const Command &command) {
    std::fputs(command.usage, stdout);
    std::fputc('\n', stdout);
    std::fputs(kExitCodeHelp, stdout);
}

bool parse_int(const std::string &text, int64_t min, int64_t max, int64_t &out) {
    // The largest int64_t, 9223372036854775807, has 19 digits, so longer texts are turned away
    // unread.
    if (text.empty() || text.size() > 19) return false;
    size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size()) return false;
    // strtoll would skip leading spaces, accept a plus sign and stop quietly at trailing letters;
    // this check refuses all three.
    for (size_t i = start; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    }
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    // Nineteen digits can still overflow, as 9999999999999999999 does; strtoll then sets errno,
    // which was cleared beforehand so that an older error is not mistaken for this one.
    if (errno != 0 || v < min || v > max) return false;
    out = v;
    return true;
}

bool parse_seconds(const std::string &text, double max, double &out) {
    if (text.empty()) return false;
    // Keeps out forms strtod would accept: exponents, hexadecimal, "inf", "nan" and surrounding
    // spaces. A minus sign gets through here, but a negative number fails the range check below.
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    }
    char *end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // The end pointer catches what the character check cannot: "1.2.3" stops at ".3", and a lone
    // "." or "-" converts nothing.
    if (errno != 0 || end == nullptr || *end != '\0' || !std::isfinite(v)) return false;
    if (v < 0 || v > max) return false;
    out = v;
    return true;
}

}  // namespace cli
