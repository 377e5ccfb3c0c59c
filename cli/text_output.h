// The text layout shared by the subcommands: a label column, then the value.
#ifndef ASFKIT_CLI_TEXT_OUTPUT_H
#define ASFKIT_CLI_TEXT_OUTPUT_H

#include <string>

namespace cli {

// "label         value"; a row with an empty value has no trailing blanks.
void print_row(const std::string &label, const std::string &value);

}  // namespace cli

#endif
