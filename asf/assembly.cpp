// TODO(demultiplexing): media object assembly.
#include <asfkit/asf.h>

extern "C" {
int asf_packet_get_extention_system(xmedia_packet_t *, asf_context_t *, int, uint8_t *, int *len) {
    *len = 0;
    return 0;
}
}
