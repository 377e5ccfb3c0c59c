// What the reader's stop costs (count_reader_stop, asf/damage.h): the
// objects still under assembly, and the bytes the header vouches for that
// the file does not hold.
#include "asf/context_state.h"
#include "asf/damage.h"
#include "asf/data/assembly_memory.h"
#include "asf/header/data_object.h"
#include "asf/stream_table.h"

namespace asfkit {

void count_reader_stop(asf_context_t *ctx) {
    DamageState &st = context_state(ctx)->damage;
    if (st.suspended > 0) return;
    for (int n = 0; n < kStreamNumbers; ++n) {
        asf_stream_t *s = stream_by_number(ctx, n);
        if (s == nullptr || s->packet == nullptr || st.counted_at_stop[n] == s->packet) continue;
        count_object_dropped(ctx, n, nullptr, declared_object_size(ctx, s) - s->object_left, s->packet->pos);
        st.counted_at_stop[n] = s->packet;
    }
    asf_damage_t *d = damage_counts(ctx);
    if (d->bytes_missing != 0) return;
    const int64_t end = declared_data_end(ctx);
    if (end < 0) return;
    // The cached length when the stream knows it; else, after a failed
    // read, where reading stopped.
    int64_t held = xmedia_io_length(ctx->io);
    if (held < 0) {
        if (ctx->io->error == 0) return;
        held = xmedia_io_seek(ctx->io, 0, SEEK_CUR);
        if (held < 0) return;
    }
    if (held >= end) return;
    d->bytes_missing = end - held;
    note_damage(ctx, ASF_DAMAGE_TRUNCATED, held);
}

}  // namespace asfkit
