// The text layout shared by the subcommands: a label column, then the value.
#ifndef ASFKIT_CLI_TEXT_OUTPUT_H
#define ASFKIT_CLI_TEXT_OUTPUT_H

#include <string>

namespace cli {

// "label         value"; a row with an empty value has no trailing blanks.
// The value is printed escaped (below): text from a file never starts a row
// of its own or reaches the terminal as a control sequence.
void print_row(const std::string &label, const std::string &value);

// Text with its control characters written out: \n, \r, \t, \\ for a
// backslash, \xHH for the other C0 controls and DEL, \u00HH for the C1
// controls (U+0080 to U+009F). Everything else passes as it is.
std::string escape_controls(const std::string &text);

}  // namespace cli

#endif
