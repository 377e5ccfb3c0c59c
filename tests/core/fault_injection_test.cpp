// Every I/O call and every allocation of a full demultiplexing run and of a
// header edit is made to fail in turn, one run per call index. Each run must
// end with a defined result and leave nothing behind (the sanitizer build
// reports leaks and stray accesses); what was delivered before the failure
// must be what a run without failure delivers, and an edit either succeeds
// exactly or says it failed.
#include <gtest/gtest.h>

#include <asfkit/asf.h>
#include <asfkit/asf_tags.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/backends.h"
#include "support/memory_io.h"
#include "support/quiet_stdout.h"
#include "xmedia/alloc.h"
#include "xmedia/sys_io.h"

using testing_io::Bytes;
using testing_io::MemoryIo;

namespace {

// A small corpus file (a GStreamer file, packets without error correction
// bytes) and one with video, metadata and a Simple Index, whose sweep is
// strided to keep the run short.
constexpr const char *kSmall = "gst_mp3_meta.wma";
constexpr const char *kIndexed = "ff_mp43_pcm8k_meta_p512.asf";

struct Delivered {
    int stream;
    int64_t pts;
    int size;
    uint32_t sum;
    bool operator==(const Delivered &o) const {
        return stream == o.stream && pts == o.pts && size == o.size && sum == o.sum;
    }
};

// What one demultiplexing run did, and the progress counter (backend calls
// or allocations) after each packet was delivered.
struct DemuxRun {
    bool created = false;
    int header = -1;
    std::vector<Delivered> packets;
    std::vector<long> progress_at;
    int end_result = -1;
    std::vector<int> seeks;
};

uint32_t fold(const uint8_t *p, int n) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

using testing_io::QuietStdout;

template <typename Progress>
void record(asf_context_t *ctx, xmedia_packet_t *pkt, DemuxRun &run, Progress progress) {
    int size = 0;
    uint8_t *data = asf_packet_data(pkt, &size);
    run.packets.push_back({asf_stream_id(asf_stream_from_packet(pkt)), asf_packet_pts(pkt, ctx), size, fold(data, size)});
    run.progress_at.push_back(progress());
    asf_packet_unref(pkt);
}

// Header, every packet, then three seeks each followed by a little reading.
// The loop bound is far above what any run needs: every call that does not
// end the data consumes at least one byte.
template <typename Progress>
DemuxRun demux(xmedia_io_t *io, size_t file_size, Progress progress) {
    DemuxRun run;
    const size_t max_calls = 2 * file_size + 256;
    asf_context_t *ctx = asf_create(io, nullptr);
    run.created = ctx != nullptr;
    if (ctx == nullptr) return run;
    run.header = asf_parseheader(ctx);
    if (run.header == 0) {
        size_t calls = 0;
        for (;; ++calls) {
            if (calls == max_calls) {
                ADD_FAILURE() << "asf_parse did not reach the end";
                break;
            }
            xmedia_packet_t *pkt = nullptr;
            int r = asf_parse(ctx, &pkt);
            EXPECT_TRUE(r >= 0 && r <= 2) << r;
            if (pkt != nullptr) record(ctx, pkt, run, progress);
            if (r != 0 && r != 2) {
                run.end_result = r;
                break;
            }
        }
        int64_t duration_us = (asf_duration(ctx) + asf_preroll(ctx)) * 1000;
        for (int64_t t : {duration_us / 2, int64_t{0}, duration_us + 10000000}) {
            int r = asf_seek(ctx, t, 0);
            EXPECT_TRUE(r == 0 || r == 1) << r;
            run.seeks.push_back(r);
            for (int i = 0; i < 3; ++i) {
                xmedia_packet_t *pkt = nullptr;
                int pr = asf_parse(ctx, &pkt);
                EXPECT_TRUE(pr >= 0 && pr <= 2) << pr;
                if (pkt != nullptr) asf_packet_unref(pkt);
                if (pr == 1) break;
            }
        }
    } else {
        EXPECT_EQ(run.header, 1);
    }
    asf_destroy(ctx);
    return run;
}

template <typename Progress>
DemuxRun demux(MemoryIo &mem, Progress progress) {
    return demux(mem.io(), mem.bytes().size(), progress);
}

// Packets delivered while the progress counter was still below the failing
// index cannot have seen the failure: they equal the clean run's.
void expect_clean_prefix(const DemuxRun &clean, const DemuxRun &run, long failing, const std::string &what) {
    for (size_t i = 0; i < run.packets.size() && run.progress_at[i] < failing; ++i) {
        ASSERT_LT(i, clean.packets.size()) << what;
        EXPECT_TRUE(run.packets[i] == clean.packets[i]) << what << ": packet " << i;
    }
}

Bytes corpus(const char *name) { return testing_io::read_file(testing_io::corpus_path(name)); }

// Backend calls of a clean run, and the sweep over them: call N fails (or,
// with short_instead, moves half of what was asked).
void sweep_io(const char *name, bool short_instead, long stride) {
    QuietStdout quiet;
    const Bytes file = corpus(name);
    MemoryIo clean_mem(file);
    DemuxRun clean = demux(clean_mem, [&] { return static_cast<long>(clean_mem.calls()); });
    ASSERT_EQ(clean.header, 0);
    ASSERT_FALSE(clean.packets.empty());
    const long total = clean_mem.calls();
    for (long n = 1; n <= total + 1; n += stride) {
        MemoryIo mem(file);
        mem.fail_call = n;
        mem.short_instead = short_instead;
        std::string what = std::string(name) + (short_instead ? " short" : " failing") + " call " + std::to_string(n);
        DemuxRun run = demux(mem, [&] { return static_cast<long>(mem.calls()); });
        ASSERT_TRUE(run.created) << what;
        expect_clean_prefix(clean, run, n, what);
        if (n > total) {
            EXPECT_TRUE(run.packets == clean.packets) << what;
        }
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(FaultInjection, EveryFailingIoCallOfADemuxEndsDefined) { sweep_io(kSmall, false, 1); }
TEST(FaultInjection, EveryShortIoCallOfADemuxEndsDefined) { sweep_io(kSmall, true, 1); }
TEST(FaultInjection, FailingIoCallsOfAnIndexedDemuxEndDefined) { sweep_io(kIndexed, false, 7); }
TEST(FaultInjection, ShortIoCallsOfAnIndexedDemuxEndDefined) { sweep_io(kIndexed, true, 7); }

// The allocation hook counts the library's allocations only.
class AllocationSweep {
public:
    ~AllocationSweep() { asfkit::test_fail_allocation_at(0); }
};

// Allocations made by the header walk alone, after asf_create's.
long header_walk_allocations(const Bytes &file) {
    MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    asfkit::test_fail_allocation_at(0);
    int64_t data_size = 0;
    EXPECT_EQ(asf_parseheader_only(ctx, &data_size), 0);
    long n = asfkit::test_allocation_count();
    asf_destroy(ctx);
    return n;
}

// `open` makes the stream of one run (the tests' counting stream or one of
// the library's), before the failing allocation is set: its own allocations
// are the stream sweep's below.
template <typename Open>
void sweep_allocations(const char *name, Open open) {
    QuietStdout quiet;
    AllocationSweep guard;
    const Bytes file = corpus(name);
    const long walk = header_walk_allocations(file);
    auto clean_stream = open();
    asfkit::test_fail_allocation_at(0);
    DemuxRun clean = demux(clean_stream->io(), file.size(), [] { return asfkit::test_allocation_count(); });
    const long total = asfkit::test_allocation_count();
    ASSERT_EQ(clean.header, 0);
    for (long n = 1; n <= total + 1; ++n) {
        auto stream = open();
        asfkit::test_fail_allocation_at(n);
        std::string what = std::string(name) + " failing allocation " + std::to_string(n);
        DemuxRun run = demux(stream->io(), file.size(), [] { return asfkit::test_allocation_count(); });
        if (n == 1) {
            EXPECT_FALSE(run.created) << what;
        } else if (n <= 1 + walk) {
            // A stream record or a copied block of the header that cannot
            // be had fails the parse.
            EXPECT_EQ(run.header, 1) << what;
        }
        expect_clean_prefix(clean, run, n, what);
        if (n > total) {
            EXPECT_TRUE(run.packets == clean.packets) << what;
        }
        if (::testing::Test::HasFailure()) return;
    }
}

void sweep_allocations(const char *name) {
    sweep_allocations(name, [name] { return std::make_unique<MemoryIo>(corpus(name)); });
}

TEST(FaultInjection, EveryFailingAllocationOfADemuxEndsDefined) { sweep_allocations(kSmall); }
TEST(FaultInjection, EveryFailingAllocationOfAnIndexedDemuxEndsDefined) { sweep_allocations(kIndexed); }

// The edit: read out the Content Description and put it back 6 bytes
// longer, which moves the whole tail of the file.
struct EditRun {
    bool got = false;
    Bytes body;
    int result = -1;
};

EditRun edit(xmedia_io_t *io) {
    EditRun run;
    asf_context_t *ctx = asf_create(io, nullptr);
    if (ctx == nullptr) return run;
    asf_set_diagnostics(ctx, nullptr, nullptr);  // a failed commit's line
    int len = 0;
    void *body = asf_get_header_object(ctx, ASF_Content_Description_Object, &len);
    if (body != nullptr) {
        run.got = true;
        run.body.assign(static_cast<uint8_t *>(body), static_cast<uint8_t *>(body) + len);
        std::free(body);
        Bytes longer = run.body;
        longer.insert(longer.end(), {1, 2, 3, 4, 5, 6});
        run.result = asf_set_header_object(ctx, ASF_Content_Description_Object, longer.data(),
                                           static_cast<int>(longer.size()));
    }
    asf_destroy(ctx);
    return run;
}

void sweep_edit(bool short_instead) {
    const Bytes file = corpus(kSmall);
    MemoryIo clean_mem(file);
    EditRun clean = edit(clean_mem.io());
    ASSERT_TRUE(clean.got);
    ASSERT_EQ(clean.result, ASF_EDIT_OK);
    const long total = clean_mem.calls();
    for (long n = 1; n <= total + 1; ++n) {
        MemoryIo mem(file);
        mem.fail_call = n;
        mem.short_instead = short_instead;
        std::string what = std::string(short_instead ? "short" : "failing") + " call " + std::to_string(n);
        EditRun run = edit(mem.io());
        if (run.got) {
            // A failed transfer of the read-out gives no block at all.
            EXPECT_TRUE(run.body == clean.body) << what;
            // Either the edit is exactly the clean one, or it says it failed
            // (a failure that changes no position, such as the position query
            // inside a seek, may go unnoticed).
            EXPECT_TRUE(run.result == ASF_EDIT_OK || run.result == ASF_EDIT_IO_FAILED) << what << ": " << run.result;
            if (run.result == ASF_EDIT_OK) {
                EXPECT_TRUE(mem.bytes() == clean_mem.bytes()) << what;
            }
        } else {
            EXPECT_TRUE(mem.bytes() == file) << what;
        }
        if (n > total) {
            EXPECT_EQ(run.result, ASF_EDIT_OK) << what;
        }
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(FaultInjection, EveryFailingIoCallOfAnEditIsReported) { sweep_edit(false); }
TEST(FaultInjection, EveryShortIoCallOfAnEditIsReported) { sweep_edit(true); }

// The move writes before anything else is written; when that first write
// fails the file is as it was.
TEST(FaultInjection, AnEditWhoseFirstWriteFailsLeavesTheFileUnchanged) {
    const Bytes file = corpus(kSmall);
    MemoryIo mem(file);
    mem.fail_call = 1;
    mem.only_kind = true;
    mem.kind = testing_io::Op::Write;
    EditRun run = edit(mem.io());
    ASSERT_TRUE(run.got);
    EXPECT_EQ(run.result, ASF_EDIT_IO_FAILED);
    EXPECT_TRUE(mem.bytes() == file);
}

// The read-out allocates its one block; the replacement allocates nothing.
TEST(FaultInjection, EveryFailingAllocationOfAnEditEndsDefined) {
    AllocationSweep guard;
    const Bytes file = corpus(kSmall);
    for (long n = 1; n <= 3; ++n) {
        MemoryIo mem(file);
        asfkit::test_fail_allocation_at(n);
        EditRun run = edit(mem.io());
        if (n <= 2) {
            EXPECT_FALSE(run.got) << "allocation " << n;  // the context, then the body's block
            EXPECT_TRUE(mem.bytes() == file);
        } else {
            EXPECT_EQ(run.result, ASF_EDIT_OK);
        }
    }
    asfkit::test_fail_allocation_at(0);
    MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    Bytes body(40, 7);
    asfkit::test_fail_allocation_at(0);
    EXPECT_EQ(asf_set_header_object(ctx, ASF_Content_Description_Object, body.data(), 40), ASF_EDIT_OK);
    EXPECT_EQ(asfkit::test_allocation_count(), 0);
    asf_destroy(ctx);
}

// The same sweep over the library's file-backed streams, failing their
// system calls in turn: the buffered streams must keep no stale or partial
// read-ahead behind a failed or short call, and a short call is resumed.
class SysCallSweep {
public:
    ~SysCallSweep() { asfkit::test_fail_sys_call_at(0, false); }
};

long sys_calls() { return asfkit::test_sys_call_count(); }

void sweep_sys_calls(testing_io::Backend backend, const char *name, bool short_instead, long stride) {
    QuietStdout quiet;
    SysCallSweep guard;
    const std::string path = testing_io::corpus_path(name);
    const size_t size = corpus(name).size();
    DemuxRun clean;
    long total = 0;
    {
        testing_io::Stream s(backend, path);
        ASSERT_NE(s.io(), nullptr);
        asfkit::test_fail_sys_call_at(0, false);
        clean = demux(s.io(), size, sys_calls);
        total = sys_calls();
    }
    ASSERT_EQ(clean.header, 0);
    ASSERT_FALSE(clean.packets.empty());
    for (long n = 1; n <= total + 1; n += stride) {
        testing_io::Stream s(backend, path);
        ASSERT_NE(s.io(), nullptr);
        asfkit::test_fail_sys_call_at(n, short_instead);
        std::string what = std::string(name) + (short_instead ? " short" : " failing") + " system call " + std::to_string(n);
        DemuxRun run = demux(s.io(), size, sys_calls);
        asfkit::test_fail_sys_call_at(0, false);
        ASSERT_TRUE(run.created) << what;
        expect_clean_prefix(clean, run, n, what);
        if (n > total || short_instead) {
            // Past the last call nothing fails; a short transfer is taken up
            // where it stopped, so nothing is lost either.
            EXPECT_TRUE(run.packets == clean.packets) << what;
        }
        if (::testing::Test::HasFailure()) return;
    }
}

class StreamFaults : public ::testing::TestWithParam<testing_io::Backend> {
protected:
    // The POSIX stream makes a system call per value read, as the tests'
    // counting stream makes a backend call, whose sweep above fails each
    // of them: a stride keeps this one short.
    long stride() const { return GetParam() == testing_io::Backend::Posix ? 31 : 1; }
};

TEST_P(StreamFaults, EveryFailingSystemCallOfADemuxEndsDefined) {
    sweep_sys_calls(GetParam(), kSmall, false, stride());
}
TEST_P(StreamFaults, EveryShortSystemCallOfADemuxIsResumed) { sweep_sys_calls(GetParam(), kSmall, true, stride()); }
TEST_P(StreamFaults, FailingSystemCallsOfAnIndexedDemuxEndDefined) {
    sweep_sys_calls(GetParam(), kIndexed, false, 7 * stride());
}

// An edit through the stream with each system call failing (or short) in
// turn: exactly the clean edit, or a reported failure. The edit is a commit
// of the file: a failure leaves it as it was; "not synced" leaves it
// edited, or marked with a journal that the next writable open completes.
TEST_P(StreamFaults, EveryFaultySystemCallOfAnEditIsReportedOrHarmless) {
    SysCallSweep guard;
    testing_io::TempDir dir;
    const std::string path = dir.path("edit.wma");
    const Bytes file = corpus(kSmall);
    auto edit_file = [&](long fail_at, bool short_instead) {
        testing_io::write_file(path, file);
        testing_io::Stream s(GetParam(), path, true);
        asfkit::test_fail_sys_call_at(fail_at, short_instead);
        EditRun run = edit(s.io());
        long calls = sys_calls();
        asfkit::test_fail_sys_call_at(0, false);
        return std::make_pair(run, calls);
    };
    auto [clean, total] = edit_file(0, false);
    ASSERT_TRUE(clean.got);
    ASSERT_EQ(clean.result, ASF_EDIT_OK);
    const Bytes edited = testing_io::read_file(path);
    for (bool short_instead : {false, true}) {
        for (long n = 1; n <= total + 1; ++n) {
            std::string what = std::string(short_instead ? "short" : "failing") + " system call " + std::to_string(n);
            EditRun run = edit_file(n, short_instead).first;
            const Bytes after = testing_io::read_file(path);
            if (!run.got) {
                EXPECT_TRUE(after == file) << what;
                continue;
            }
            EXPECT_TRUE(run.body == clean.body) << what;
            EXPECT_TRUE(run.result == ASF_EDIT_OK || run.result == ASF_EDIT_IO_FAILED ||
                        run.result == ASF_EDIT_NOT_SYNCED)
                << what << ": " << run.result;
            if (run.result == ASF_EDIT_OK) {
                EXPECT_TRUE(after == edited) << what;
            } else if (run.result == ASF_EDIT_IO_FAILED) {
                EXPECT_TRUE(after == file) << what;
            } else {
                EXPECT_EQ(asf_tag_recover(path.c_str()), ASF_TAGS_OK) << what;
                EXPECT_TRUE(testing_io::read_file(path) == edited) << what;
            }
            if (::testing::Test::HasFailure()) return;
        }
    }
}

class StreamAllocations : public ::testing::TestWithParam<testing_io::Backend> {};

// Every allocation of a demux failing in turn over each of the library's
// streams, the memory stream included.
TEST_P(StreamAllocations, EveryFailingAllocationOfADemuxEndsDefined) {
    const testing_io::Backend backend = GetParam();
    sweep_allocations(kSmall, [backend] {
        return std::make_unique<testing_io::Stream>(backend, testing_io::corpus_path(kSmall));
    });
}

INSTANTIATE_TEST_SUITE_P(Backends, StreamFaults, ::testing::ValuesIn(testing_io::file_backends()),
                         testing_io::BackendName());

// Descriptors this process holds open.
int open_descriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// A stream's own allocations come first (the POSIX backend's record and
// descriptor cell, the other streams' one block). When one fails the open
// gives null and closes the descriptor it opened, and no later failure of
// the demux leaves one open.

TEST_P(StreamAllocations, EveryFailingAllocationLeavesNoDescriptorOpen) {
    QuietStdout quiet;
    AllocationSweep guard;
    testing_io::TempDir dir;
    const std::string path = dir.path("copy.wma");
    testing_io::write_file(path, corpus(kSmall));
    const int before = open_descriptors();
    const long own = GetParam() == testing_io::Backend::Posix ? 2 : 1;
    for (long n = 1; n <= 12; ++n) {
        asfkit::test_fail_allocation_at(n);
        testing_io::Stream stream(GetParam(), path);
        xmedia_io_t *io = stream.io();
        if (n <= own) {
            EXPECT_EQ(io, nullptr) << "allocation " << n;
        }
        if (io != nullptr) {
            asf_context_t *ctx = asf_create(io, asf_utf16le_to_utf8);
            if (ctx != nullptr) {
                if (asf_parseheader(ctx) == 0) {
                    xmedia_packet_t *pkt = nullptr;
                    while (asf_parse(ctx, &pkt) != 1) {
                        if (pkt != nullptr) asf_packet_unref(pkt);
                        pkt = nullptr;
                    }
                    if (pkt != nullptr) asf_packet_unref(pkt);
                }
                asf_destroy(ctx);
            }
        }
        stream.close();
        EXPECT_EQ(open_descriptors(), before) << "allocation " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StreamAllocations, ::testing::ValuesIn(testing_io::all_backends()),
                         testing_io::BackendName());

}  // namespace
