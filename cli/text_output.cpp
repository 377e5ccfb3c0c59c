#include "text_output.h"

#include <cstdio>

namespace cli {

namespace {
constexpr int kLabelWidth = 14;
}

void print_row(const std::string &label, const std::string &value) {
    if (value.empty()) {
        std::printf("%s\n", label.c_str());
    } else {
        std::printf("%-*s%s\n", kLabelWidth, label.c_str(), value.c_str());
    }
}

}  // namespace cli
