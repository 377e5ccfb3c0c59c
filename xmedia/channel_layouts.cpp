// Names of speaker layouts: the channel masks of WAVE_FORMAT_EXTENSIBLE
// (bit 0 front left, 1 front right, 2 front centre, 3 LFE, 4 back left,
// 5 back right, 6 front left of centre, 7 front right of centre, 8 back
// centre, 9 side left, 10 side right) under the names players and ffprobe
// show for them.
#include <asfkit/xmedia.h>

#include <cstdint>

namespace {

constexpr uint32_t FL = 0x1, FR = 0x2, FC = 0x4, LFE = 0x8, BL = 0x10, BR = 0x20, FLC = 0x40, FRC = 0x80,
                   BC = 0x100, SL = 0x200, SR = 0x400;

struct LayoutName {
    uint32_t mask;
    const char *name;
};

constexpr LayoutName kLayouts[] = {
    {FC, "mono"},
    {FL | FR, "stereo"},
    {FL | FR | LFE, "2.1"},
    {FL | FR | FC, "3.0"},
    {FL | FR | BC, "3.0(back)"},
    {FL | FR | FC | BC, "4.0"},
    {FL | FR | BL | BR, "quad"},
    {FL | FR | SL | SR, "quad(side)"},
    {FL | FR | FC | LFE, "3.1"},
    {FL | FR | FC | LFE | BC, "4.1"},
    {FL | FR | FC | BL | BR, "5.0"},
    {FL | FR | FC | SL | SR, "5.0(side)"},
    {FL | FR | FC | LFE | BL | BR, "5.1"},
    {FL | FR | FC | LFE | SL | SR, "5.1(side)"},
    {FL | FR | FC | BC | SL | SR, "6.0"},
    {FL | FR | FC | LFE | BC | SL | SR, "6.1"},
    {FL | FR | FC | LFE | BL | BR | BC, "6.1(back)"},
    {FL | FR | FC | BL | BR | SL | SR, "7.0"},
    {FL | FR | FC | LFE | BL | BR | SL | SR, "7.1"},
    {FL | FR | FC | LFE | BL | BR | FLC | FRC, "7.1(wide)"},
    {FL | FR | FC | LFE | FLC | FRC | SL | SR, "7.1(wide-side)"},
};

}  // namespace

extern "C" {

const char *xmedia_channel_layout_name(uint32_t mask) {
    for (const LayoutName &l : kLayouts)
        if (l.mask == mask) return l.name;
    return "";
}

}  // extern "C"
