// TODO(header editor): read out and replace header objects.
#include <asfkit/asf.h>

extern "C" {
void *asf_get_header_object(asf_context_t *, int, int *) { return nullptr; }
int asf_set_header_object(asf_context_t *, int, const void *, int) { return 1; }
}
