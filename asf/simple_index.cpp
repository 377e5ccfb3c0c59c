// TODO(demultiplexing): the Simple Index.
#include <asfkit/asf.h>

extern "C" {
// Parsing the header passes straight to asf_parseheader_only and drops the size it reports; the
// index calls do nothing.
int asf_parseheader(asf_context_t *ctx) {
    int64_t size = 0;
    return asf_parseheader_only(ctx, &size);
}
void asf_readindex(asf_context_t *) {}
void asf_set_index(asf_context_t *, const void *, int) {}
int asf_indexobject_count(asf_context_t *) { return 0; }
void asf_printindex(asf_context_t *, FILE *) {}
}
