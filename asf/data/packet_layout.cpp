// The packet layout's fault names (asf/data/packet_layout.h).
#include "asf/data/packet_layout.h"

namespace asfkit {

// Each phrase is a string literal, so the pointer stays valid for the whole run and is not freed.
// The switch has no default, which lets compilers that check enum switches warn when a new fault
// lacks its phrase.
const char *layout_fault_text(LayoutFault fault) {
    switch (fault) {
    case LayoutFault::kNone: return "";
    case LayoutFault::kFirstByte: return "an error correction byte the reader rejects";
    case LayoutFault::kOpaque: return "opaque data";
    case LayoutFault::kTruncated: return "a header cut short";
    case LayoutFault::kUnsupported: return "parsing information the reader does not support";
    case LayoutFault::kOutsideObject: return "a payload beyond its media object's size";
    case LayoutFault::kOutsidePacket: return "a payload beyond its packet";
    case LayoutFault::kSubPayloads: return "sub-payloads that do not fill their payload";
    case LayoutFault::kImplausibleObject: return "a media object larger than the data";
    }
    // Reached only by a value that matches no enumerator; it reads like kNone, so callers never
    // get null.
    return "";
}

}  // namespace asfkit
