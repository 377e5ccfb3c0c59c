// TODO(demultiplexing): the data packet parser.
#include <asfkit/asf.h>

extern "C" {
int asf_parse(asf_context_t *, xmedia_packet_t **) { return 1; }
}
