/*
 * Streams a planned repair to the caller's write callback. write_repaired first holds the original
 * against the plan, then walks the pieces in order, taking their bytes from plan.fresh or reading
 * them block by block from the original, and puts them into a Sink. The Sink hands bytes straight
 * on when there is nothing to mend; otherwise it cuts the data range into packets by output
 * position, mends them and collects the result in blocks. start() has to run before the first
 * put(), and finish() after the last one, because a part block may still be held.
 */
#include "asf/repair/repair_writer.h"

#include <cstdio>
#include <cstring>

#include "xmedia/alloc.h"

namespace asfkit {

namespace {

bool read_at(xmedia_io_t *io, int64_t pos, uint8_t *buf, int64_t n) {
    if (xmedia_io_seek(io, pos, SEEK_SET) != pos) return false;
    for (int64_t done = 0; done < n;) {
        // The read takes its count as an int, so a longer range is read in parts of at most 1 GiB.
        int64_t part = n - done < (1 << 30) ? n - done : (1 << 30);
        int64_t got = xmedia_io_read(io, buf + done, static_cast<int>(part));
        // The end of the stream counts as a failure too, so true means that the full n bytes are
        // in buf.
        if (got <= 0) return false;
        done += got;
    }
    return true;
}

// The original as planned: its length and its header bytes.
int same_original(const RepairPlan &plan, uint8_t *block) {
    // Seeking to the end yields the length, which is compared before any header byte is read.
    if (xmedia_io_seek(plan.io, 0, SEEK_END) != plan.source_length) return ASF_REPAIR_CHANGED;
    const uint8_t *head = plan.original_head.data();
    const int64_t size = static_cast<int64_t>(plan.original_head.size());
    for (int64_t done = 0; done < size;) {
        // The header may be larger than block, which holds kRepairCopyBlock bytes, so it is
        // compared in parts.
        int64_t part = size - done < kRepairCopyBlock ? size - done : kRepairCopyBlock;
        if (!read_at(plan.io, done, block, part)) return ASF_REPAIR_IO_FAILED;
        if (std::memcmp(block, head + done, static_cast<size_t>(part)) != 0) return ASF_REPAIR_CHANGED;
        done += part;
    }
    return ASF_REPAIR_OK;
}

// The bytes on their way to the sink, the data packets gathered one at a
// time and rewritten as the plan's mends say (packet_rewrite.h), handed on
// in blocks of kRepairCopyBlock.
class Sink {
public:
    Sink(const RepairPlan &plan, asf_repair_write_fn write, void *user) : plan_(plan), write_(write), user_(user) {}

    int start() {
        const PacketMends &m = plan_.mends;
        // packet_ stays null here, and put() takes that as the sign to pass bytes through
        // unbuffered.
        if (!m.any() || m.packet_size == 0) return ASF_REPAIR_OK;
        // Room for two packets: the first half gathers the packet, the second is the work space
        // given to mend_packet.
        packet_.reset(static_cast<uint8_t *>(mem_alloc(2 * size_t{m.packet_size})));
        out_.reset(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(kRepairCopyBlock))));
        if (packet_ == nullptr || out_ == nullptr) return ASF_REPAIR_NO_MEMORY;
        data_from_ = m.data_at;
        // Both bounds are positions in the repaired file, since at_ counts bytes put, and data_to_
        // is exclusive. With data_at 5000 and 10 packets of 1000 bytes the range is [5000, 15000).
        data_to_ = m.data_at + m.packets * m.packet_size;
        return ASF_REPAIR_OK;
    }

    // Callers may cut the stream anywhere: a packet split over several calls is gathered across
    // them, with at_ and filled_ keeping the place.
    int put(const uint8_t *data, int64_t size) {
        if (packet_ == nullptr) return write_(user_, data, static_cast<size_t>(size)) != 0 ? ASF_REPAIR_IO_FAILED : ASF_REPAIR_OK;
        const uint32_t packet = plan_.mends.packet_size;
        while (size > 0) {
            int64_t part = size;
            int r = ASF_REPAIR_OK;
            if (at_ < data_from_ || at_ >= data_to_) {
                // Stops at the start of the data so that gathering begins on a packet's first
                // byte. With at_ 4000, data_from_ 5000 and size 3000, 1000 bytes go out here and
                // the next turn gathers the other 2000.
                if (at_ < data_from_ && data_from_ - at_ < part) part = data_from_ - at_;
                r = emit(data, part);
            } else {
                part = packet - filled_ < size ? packet - filled_ : size;
                std::memcpy(packet_.get() + filled_, data, static_cast<size_t>(part));
                filled_ += static_cast<uint32_t>(part);
                if (filled_ == packet) {
                    filled_ = 0;
                    // number_ counts packets from 0 in output order and next_drop_ is carried from
                    // one call to the next, so packets have to pass through here once each and in
                    // order.
                    if (!mend_packet(packet_.get(), packet, number_++, plan_.mends, &next_drop_, packet_.get() + packet))
                        return ASF_REPAIR_CHANGED;
                    r = emit(packet_.get(), packet);
                }
            }
            if (r != ASF_REPAIR_OK) return r;
            at_ += part;
            data += part;
            size -= part;
        }
        return ASF_REPAIR_OK;
    }

    // What is still held goes to the sink.
    int finish() {
        if (held_ == 0) return ASF_REPAIR_OK;
        const size_t n = held_;
        // Cleared before the write, so emit() goes on with an empty block and a second finish()
        // writes nothing.
        held_ = 0;
        return write_(user_, out_.get(), n) != 0 ? ASF_REPAIR_IO_FAILED : ASF_REPAIR_OK;
    }

private:
    // Fills out_ and flushes it when full. With 100 bytes of room and n 300, 100 complete the
    // block, it is written, and 200 stay held.
    int emit(const uint8_t *p, int64_t n) {
        while (n > 0) {
            const size_t room = static_cast<size_t>(kRepairCopyBlock) - held_;
            const size_t part = static_cast<uint64_t>(n) < room ? static_cast<size_t>(n) : room;
            std::memcpy(out_.get() + held_, p, part);
            held_ += part;
            p += part;
            n -= static_cast<int64_t>(part);
            if (held_ == static_cast<size_t>(kRepairCopyBlock)) {
                const int r = finish();
                if (r != ASF_REPAIR_OK) return r;
            }
        }
        return ASF_REPAIR_OK;
    }

    // Held by reference: the plan has to outlive the Sink.
    const RepairPlan &plan_;
    asf_repair_write_fn write_;
    void *user_;
    MemPtr<uint8_t> packet_;  // the packet gathered, and room to build its rewrite
    MemPtr<uint8_t> out_;     // bytes held for the sink
    size_t held_ = 0;
    int64_t data_from_ = 0, data_to_ = 0;
    int64_t at_ = 0;          // bytes put so far
    uint32_t filled_ = 0;
    int64_t number_ = 0;
    size_t next_drop_ = 0;
};

}  // namespace

int write_repaired(const RepairPlan &plan, asf_repair_write_fn write, void *user, asf_repair_progress_fn progress,
                   void *progress_user) {
    MemPtr<uint8_t> block(static_cast<uint8_t *>(mem_alloc(static_cast<size_t>(kRepairCopyBlock))));
    if (block == nullptr) return ASF_REPAIR_NO_MEMORY;
    // Checked before anything is put, so a changed original leaves the caller's sink untouched.
    int r = same_original(plan, block.get());
    if (r != ASF_REPAIR_OK) return r;
    Sink sink(plan, write, user);
    r = sink.start();
    if (r != ASF_REPAIR_OK) return r;
    const int64_t total = plan.report.repaired_size;
    int64_t done = 0;
    for (const RepairPiece &piece : plan.pieces) {
        // For a fresh piece, from is an offset into plan.fresh, and the piece goes out in one put.
        if (piece.fresh) {
            r = sink.put(plan.fresh.data() + piece.from, piece.length);
            if (r != ASF_REPAIR_OK) return r;
            done += piece.length;
            if (progress != nullptr) progress(progress_user, done, total);
            continue;
        }
        for (int64_t at = 0; at < piece.length;) {
            int64_t part = piece.length - at < kRepairCopyBlock ? piece.length - at : kRepairCopyBlock;
            if (!read_at(plan.io, piece.from + at, block.get(), part)) return ASF_REPAIR_IO_FAILED;
            r = sink.put(block.get(), part);
            if (r != ASF_REPAIR_OK) return r;
            at += part;
            done += part;
            // done counts bytes put, some of which the Sink may still hold, so progress can run
            // ahead of the callback.
            if (progress != nullptr) progress(progress_user, done, total);
        }
    }
    // Without this the last part block would be missing from the output.
    return sink.finish();
}

}  // namespace asfkit
