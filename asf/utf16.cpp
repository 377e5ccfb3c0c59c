// TODO(cli): UTF-16LE to UTF-8 converter.
#include <asfkit/asf.h>

extern "C" {
char *asf_utf16le_to_utf8(const void *, int) { return nullptr; }
}
