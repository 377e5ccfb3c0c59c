// A readable channel layout: the speakers of a WAVE_FORMAT_EXTENSIBLE
// channel mask, or the usual layout of a plain channel count.
#ifndef ASFKIT_CLI_CHANNEL_LAYOUT_H
#define ASFKIT_CLI_CHANNEL_LAYOUT_H

#include <cstdint>
#include <string>

namespace cli {

// "stereo", "5.1", "FL+FR+LFE"...: the layout's common name where it has
// one, else its speakers joined by '+'. Without a mask, "mono" for one
// channel, "stereo" for two, "" (unknown) otherwise.
std::string channel_layout(uint32_t mask, int channels);

}  // namespace cli

#endif
