/*
 * Builds the text in three steps: a zero mask falls back on the channel count, a mask found in the
 * table takes its common name, and another mask is spelled out speaker by speaker from the lowest
 * bit up.
 */
#include "channel_layout.h"

namespace cli {

namespace {

// Speaker positions in bit order of the channel mask.
constexpr const char *kSpeakers[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC",
                                     "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};

struct NamedLayout {
    uint32_t mask;
    const char *name;
};

constexpr NamedLayout kNamed[] = {
    {0x4, "mono"},   {0x3, "stereo"}, {0xB, "2.1"},   {0x7, "3.0"},         {0x107, "4.0"},
    {0x33, "quad"},  {0x37, "5.0"},   {0x3F, "5.1"},  {0x60F, "5.1(side)"}, {0x63F, "7.1"},
    {0xFF, "7.1(wide)"},
};

}  // namespace

std::string channel_layout(uint32_t mask, int channels) {
    if (mask == 0) {
        if (channels == 1) return "mono";
        if (channels == 2) return "stereo";
        return std::string();
    }
    for (const NamedLayout &n : kNamed) {
        if (n.mask == mask) return n.name;
    }
    std::string text;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((mask & (1u << bit)) == 0) continue;
        if (!text.empty()) text += "+";
        // Bits 18 to 31 lie past the end of the speaker table and print by number: 0x40001 gives
        // "FL+bit18".
        text += bit < sizeof kSpeakers / sizeof kSpeakers[0] ? kSpeakers[bit] : "bit" + std::to_string(bit);
    }
    return text;
}

}  // namespace cli
