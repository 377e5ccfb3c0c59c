// TODO(header parsing): the header walk.
#include <asfkit/asf.h>

extern "C" {
int asf_parseheader_only(asf_context_t *, int64_t *) { return 1; }
}
