// The library's full header parse prints an "object_size N" line to standard
// output for each object behind the Data Object. That is the library's
// documented behaviour and stays; the tool's own standard output (a JSON
// document, a listing) must not be mixed with it. While a StdoutDiversion
// lives, descriptor 1 points at /dev/null, so the library's lines go nowhere
// and everything the tool printed before is already out.
#ifndef ASFKIT_CLI_STDOUT_DIVERSION_H
#define ASFKIT_CLI_STDOUT_DIVERSION_H

namespace cli {

class StdoutDiversion {
public:
    StdoutDiversion();
    ~StdoutDiversion();
    StdoutDiversion(const StdoutDiversion &) = delete;
    StdoutDiversion &operator=(const StdoutDiversion &) = delete;

private:
    int saved_ = -1;  // duplicate of the original descriptor 1; -1 when not diverted
};

}  // namespace cli

#endif
