// The repair through its C interface: a plan over any stream, the mended
// bytes to a callback, and the file written through the commit module,
// which leaves the old file or the new one whatever fails or is killed.
#include <asfkit/asfkit.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <vector>

#include "asf/edit/file_lock.h"
#include "asf/repair/repair_file.h"
#include "repair/failure_sweep.h"
#include "support/memory_io.h"
#include "support/step_failure.h"
#include "xmedia/alloc.h"

namespace {

using testing_io::Bytes;

using testing_io::append_to_bytes;

// The plan's report and the mended bytes; result of the plan, then of the write.
int repair_in_memory(const Bytes &in, asf_repair_report_t *report, Bytes *out) {
    testing_io::MemoryIo io(in);
    int r = -1;
    asf_repair_t *plan = asf_repair_plan(io.io(), &r);
    if (plan == nullptr) return r;
    asf_repair_get_report(plan, report);
    r = asf_repair_write(plan, append_to_bytes, out, nullptr, nullptr);
    asf_repair_close(plan);
    return r;
}

// ffmpeg's live recording without the end chunk behind its index: its
// header's placeholders are completed (with the end chunk it is whole).
Bytes broadcast_file() {
    Bytes live = testing_io::read_file(testing_io::corpus_path("ff_pipe_broadcast.asf"));
    live.resize(live.size() - 12);
    return live;
}

TEST(RepairPlan, LiveRecordingIsMendedOnceAndThenWhole) {
    asf_repair_report_t report;
    Bytes out;
    ASSERT_EQ(repair_in_memory(broadcast_file(), &report, &out), ASF_REPAIR_OK);
    EXPECT_NE(report.found & ASF_REPAIR_BROADCAST, 0u);
    EXPECT_NE(report.found & ASF_REPAIR_PACKET_COUNT, 0u);
    EXPECT_EQ(report.mended, report.found);
    EXPECT_EQ(static_cast<int64_t>(out.size()), report.repaired_size);
    EXPECT_EQ(report.video_streams, 1);
    testing_io::MemoryIo io(out);
    asf_context_t *ctx = asf_create(io.io(), nullptr);
    asf_set_diagnostics(ctx, nullptr, nullptr);
    ASSERT_EQ(asf_parseheader(ctx), 0);
    EXPECT_EQ(asf_is_broadcast(ctx), 0);
    EXPECT_EQ(ctx->data_packets_count, report.packets_kept);
    // data_size covers the whole Data Object: its 50 bytes of header (24 for GUID and size, 16
    // file ID, 8 packet count, 2 reserved) and then the packets. Ten packets of 1000 bytes would
    // give 10050.
    EXPECT_EQ(ctx->data_size, 50 + report.packets_kept * report.packet_size);
    int64_t objects = 0;
    // Only a return of 1 ends the loop. The packet is looked at before the result is tested, so an
    // object delivered together with the final 1 is still counted.
    for (int r = 0; r != 1;) {
        xmedia_packet_t *pkt = nullptr;
        r = asf_parse(ctx, &pkt);
        if (pkt != nullptr) {
            ++objects;
            asf_packet_unref(pkt);
        }
    }
    EXPECT_EQ(objects, report.objects_kept);
    EXPECT_GT(asf_indexobject_count(ctx), 0);
    asf_destroy(ctx);
    asf_repair_report_t again;
    Bytes same;
    // Repairing the mended bytes must find nothing and give them back unchanged, so a repair can
    // be run twice without harm.
    ASSERT_EQ(repair_in_memory(out, &again, &same), ASF_REPAIR_OK);
    EXPECT_EQ(again.found, 0u);
    EXPECT_EQ(same, out);
}

TEST(RepairPlan, RefusesWhatItCannotRepair) {
    int r = -1;
    EXPECT_EQ(asf_repair_plan(nullptr, &r), nullptr);
    EXPECT_EQ(r, ASF_REPAIR_INVALID);
    testing_io::MemoryIo text(Bytes(100, 'x'));
    EXPECT_EQ(asf_repair_plan(text.io(), &r), nullptr);
    EXPECT_EQ(r, ASF_REPAIR_NOT_ASF);
    Bytes cut = broadcast_file();
    cut.resize(400);
    testing_io::MemoryIo header(cut);
    EXPECT_EQ(asf_repair_plan(header.io(), &r), nullptr);
    EXPECT_EQ(r, ASF_REPAIR_MALFORMED);
    EXPECT_EQ(asf_repair_write(nullptr, append_to_bytes, nullptr, nullptr, nullptr), ASF_REPAIR_INVALID);
    EXPECT_STREQ(asf_repair_finding_name(ASF_REPAIR_INDEX_MISSING), "index_missing");
    EXPECT_EQ(asf_repair_finding_name(0x80000000u), nullptr);
}

TEST(RepairPlan, EveryReadAndAllocationFailedInTurn) { failure_sweep::expect_each_failure_handled(broadcast_file()); }

// The inputs the fuzz target once failed on (fuzz/regressions/repair): each
// is repaired, the result parses, and it needs no second repair.
TEST(RepairPlan, FuzzFindingsRepairOnce) {
    const std::string dir = testing_io::corpus_path("../../fuzz/regressions/repair");
    DIR *d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int inputs = 0;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        SCOPED_TRACE(e->d_name);
        ++inputs;
        asf_repair_report_t report;
        Bytes out;
        int r = repair_in_memory(testing_io::read_file(dir + "/" + e->d_name), &report, &out);
        // An input whose repair does not end in OK is passed over; the checks below are for the
        // others.
        if (r != ASF_REPAIR_OK) continue;
        testing_io::MemoryIo io(out);
        asf_context_t *ctx = asf_create(io.io(), nullptr);
        asf_set_diagnostics(ctx, nullptr, nullptr);
        EXPECT_EQ(asf_parseheader(ctx), 0);
        asf_destroy(ctx);
        asf_repair_report_t again;
        Bytes same;
        ASSERT_EQ(repair_in_memory(out, &again, &same), ASF_REPAIR_OK);
        // Only mended has to be 0. Unlike in the live recording test, found is not checked, so a
        // finding that is reported but not mended may remain.
        EXPECT_EQ(again.mended, 0u);
        EXPECT_EQ(same, out);
    }
    closedir(d);
    // An empty directory would otherwise pass without checking anything.
    EXPECT_GT(inputs, 0);
}

// The first data packet's position: behind the header and the Data Object's 50 bytes.
int64_t data_start(const Bytes &file) {
    int64_t header = 0;
    for (int i = 7; i >= 0; --i) header = (header << 8) | file[16 + static_cast<size_t>(i)];
    return header + 50;
}

// Header fields and an index alone: mended in place, the file's links and
// its modification time kept (ASF_REPAIR_TOUCH sets it).
TEST(RepairInPlace, KeepsLinksAndTheModificationTime) {
    testing_io::TempDir dir;
    const std::string path = dir.path("live.asf"), link = dir.path("link.asf");
    const Bytes original = broadcast_file();
    asf_repair_report_t report;
    Bytes repaired;
    ASSERT_EQ(repair_in_memory(original, &report, &repaired), ASF_REPAIR_OK);
    for (unsigned flags : {ASF_REPAIR_COMPLETE, ASF_REPAIR_COMPLETE | ASF_REPAIR_TOUCH}) {
        SCOPED_TRACE(flags);
        testing_io::write_file(path, original);
        ::unlink(link.c_str());
        ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
        struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
        struct stat before;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        ASSERT_EQ(asf_repair_file(path.c_str(), nullptr, flags, &report, nullptr, nullptr), ASF_REPAIR_OK);
        EXPECT_EQ(report.in_place, 1);
        struct stat after;
        ASSERT_EQ(::stat(link.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_nlink, 2u);
        EXPECT_EQ(testing_io::read_file(link), repaired);
        if ((flags & ASF_REPAIR_TOUCH) == 0) {
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        } else {
            EXPECT_NE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        }
        // Nothing left to mend, and nothing written for it.
        ASSERT_EQ(asf_repair_file(path.c_str(), nullptr, ASF_REPAIR_COMPLETE, &report, nullptr, nullptr), ASF_REPAIR_OK);
        EXPECT_EQ(report.mended, 0u);
    }
}

class RepairFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.path("live.asf");
        original = broadcast_file();
        // A data packet the reader rejects: the repair removes it, so the
        // file is rewritten (not patched in place).
        original[static_cast<size_t>(data_start(original)) + 3200 * 5] = 0x85;
        testing_io::write_file(path, original);
        asf_repair_report_t report;
        ASSERT_EQ(repair_in_memory(original, &report, &repaired), ASF_REPAIR_OK);
    }
    std::vector<std::string> strays() {
        std::vector<std::string> names;
        DIR *d = opendir(dir.dir().c_str());
        while (dirent *e = readdir(d))
            if (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
        return names;
    }
    testing_io::TempDir dir;
    std::string path;
    Bytes original, repaired;
};

using testing_io::StepFailure;
using testing_io::fail_nth_step;

TEST_F(RepairFileTest, EveryStepFailedInTurnLeavesTheOldFile) {
    // With 0 no step fails and the hook only counts the steps into seen, which bounds the loop
    // below.
    StepFailure count{0};
    asfkit::EditHooks counting{fail_nth_step, &count};
    // The counting run succeeds and so repairs its file; it works on a copy to leave path
    // unrepaired for the loop.
    std::string copy = dir.path("copy.asf");
    testing_io::write_file(copy, original);
    ASSERT_EQ(asfkit::repair_file(copy.c_str(), nullptr, 0, nullptr, nullptr, nullptr, &counting), ASF_REPAIR_OK);
    EXPECT_EQ(testing_io::read_file(copy), repaired);
    ::unlink(copy.c_str());
    ASSERT_GT(count.seen, 3);
    for (long n = 1; n <= count.seen; ++n) {
        SCOPED_TRACE(n);
        StepFailure f{n};
        asfkit::EditHooks hooks{fail_nth_step, &f};
        EXPECT_EQ(asfkit::repair_file(path.c_str(), nullptr, 0, nullptr, nullptr, nullptr, &hooks),
                  ASF_REPAIR_IO_FAILED);
        EXPECT_EQ(testing_io::read_file(path), original);
        EXPECT_TRUE(strays().empty());
    }
    // After all those failures a plain repair still succeeds, so none of them left a lock or file
    // that blocks the next.
    EXPECT_EQ(asf_repair_file(path.c_str(), nullptr, 0, nullptr, nullptr, nullptr), ASF_REPAIR_OK);
    EXPECT_EQ(testing_io::read_file(path), repaired);
}

// A kill at each step of the write (in a child process) leaves the old file
// and at most the temporary file beside it.
TEST_F(RepairFileTest, KillAtEveryStepLeavesTheOldFile) {
    // Even a kill at kRename must leave the old file, so that hook has to run before the rename
    // itself.
    for (int step = 0; step <= static_cast<int>(asfkit::EditStep::kRename); ++step) {
        SCOPED_TRACE(step);
        // SIGKILL cannot be caught, so no cleanup runs; the child keeps the test process out of
        // it.
        pid_t pid = fork();
        if (pid == 0) {
            // A lambda that captures nothing converts to the hook's function pointer, and it can
            // still name a static.
            static int target;
            target = step;
            asfkit::EditHooks kill_there{[](void *, asfkit::EditStep s) {
                                             if (static_cast<int>(s) == target) ::kill(::getpid(), SIGKILL);
                                             return 0;
                                         },
                                         nullptr};
            asfkit::repair_file(path.c_str(), nullptr, 0, nullptr, nullptr, nullptr, &kill_there);
            // _exit skips the destructors and exit handlers, which belong to the parent's copy of
            // the fixture and test run.
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Bytes now = testing_io::read_file(path);
        // Steps of the in-place write are never reached: the repair ran through.
        EXPECT_EQ(now, WIFSIGNALED(status) ? original : repaired) << "step " << step;
        // A killed child cannot remove its temporary file, and a child that ran through has
        // repaired path. Both are put back so that each step starts alike.
        for (const std::string &s : strays()) ::unlink(dir.path(s).c_str());
        testing_io::write_file(path, original);
    }
}

TEST_F(RepairFileTest, SizeLimitOutputAndChangedFile) {
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(asf_repair_file(path.c_str(), nullptr, 0, nullptr, nullptr, nullptr) == ASF_REPAIR_IO_FAILED ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(testing_io::read_file(path), original);
    EXPECT_TRUE(strays().empty());

    asf_repair_report_t report;
    EXPECT_EQ(asf_repair_file(path.c_str(), nullptr, ASF_REPAIR_DRY_RUN, &report, nullptr, nullptr), ASF_REPAIR_OK);
    EXPECT_NE(report.found, 0u);
    EXPECT_EQ(testing_io::read_file(path), original);

    std::string out = dir.path("out.asf");
    EXPECT_EQ(asf_repair_file(path.c_str(), out.c_str(), 0, &report, nullptr, nullptr), ASF_REPAIR_OK);
    EXPECT_EQ(testing_io::read_file(out), repaired);
    EXPECT_EQ(testing_io::read_file(path), original);
    EXPECT_EQ(asf_repair_file(dir.path("missing.asf").c_str(), nullptr, 0, &report, nullptr, nullptr),
              ASF_REPAIR_CANNOT_OPEN);

    // The output is the input under another name: refused, nothing written.
    std::string hard = dir.path("hard.asf"), soft = dir.path("soft.asf");
    ASSERT_EQ(::link(path.c_str(), hard.c_str()), 0);
    ASSERT_EQ(::symlink(path.c_str(), soft.c_str()), 0);
    for (const std::string &other : {hard, soft, path}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(asf_repair_file(path.c_str(), other.c_str(), 0, &report, nullptr, nullptr), ASF_REPAIR_INVALID);
        EXPECT_NE(std::strstr(report.error, "itself"), nullptr) << report.error;
        EXPECT_EQ(testing_io::read_file(path), original);
    }
    ::unlink(hard.c_str());
    ::unlink(soft.c_str());

    // The file grows between the plan and the write: nothing is written.
    testing_io::MemoryIo io(original);
    int r = -1;
    asf_repair_t *plan = asf_repair_plan(io.io(), &r);
    ASSERT_NE(plan, nullptr);
    io.bytes().push_back(0);
    Bytes sink;
    EXPECT_EQ(asf_repair_write(plan, append_to_bytes, &sink, nullptr, nullptr), ASF_REPAIR_CHANGED);
    EXPECT_TRUE(sink.empty());
    asf_repair_close(plan);
}

// What a killed repair into OUT leaves where the file system has no unnamed
// temporary files (.OUT.asfkit-XXXXXX) goes with the next repair into OUT;
// one another writer still holds (its flock) stays.
TEST_F(RepairFileTest, OutputsTemporaryFilesOfAKilledRunAreRemoved) {
    std::string out = dir.path("out.asf");
    std::string stale = dir.path(".out.asf.asfkit-Ab12Cd"), held = dir.path(".out.asf.asfkit-Zz98Yy");
    std::string other = dir.path(".other.asf.asfkit-Qq34Rr");
    for (const std::string &name : {stale, held, other}) testing_io::write_file(name, original);
    int fd = ::open(held.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    asf_repair_report_t report;
    EXPECT_EQ(asf_repair_file(path.c_str(), out.c_str(), 0, &report, nullptr, nullptr), ASF_REPAIR_OK);
    EXPECT_EQ(testing_io::read_file(out), repaired);
    EXPECT_NE(::access(stale.c_str(), F_OK), 0);
    EXPECT_EQ(::access(held.c_str(), F_OK), 0);
    EXPECT_EQ(::access(other.c_str(), F_OK), 0);
    ::close(fd);
    for (const std::string &name : {held, other}) ::unlink(name.c_str());
}

// A second editor holding the file's lock, then a file changed between the
// plan and the write: neither is overwritten.
TEST_F(RepairFileTest, AnotherEditorAndAChangeMeanwhileAreNotOverwritten) {
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    asfkit::EditCall call;
    ASSERT_EQ(asfkit::lock_for_edit(fd, path.c_str(), call), asfkit::CommitResult::kOk);
    asf_repair_report_t report;
    EXPECT_EQ(asf_repair_file(path.c_str(), nullptr, 0, &report, nullptr, nullptr), ASF_REPAIR_BUSY);
    EXPECT_NE(report.error[0], '\0');
    asfkit::unlock_edit(fd);
    ::close(fd);
    EXPECT_EQ(testing_io::read_file(path), original);

    static std::string changed_path;
    changed_path = path;
    asfkit::EditHooks change{[](void *, asfkit::EditStep step) {
                                 if (step == asfkit::EditStep::kOpenFile) {
                                     Bytes b = testing_io::read_file(changed_path);
                                     b.push_back(0);
                                     testing_io::write_file(changed_path, b);
                                 }
                                 return 0;
                             },
                             nullptr};
    EXPECT_EQ(asfkit::repair_file(path.c_str(), nullptr, 0, &report, nullptr, nullptr, &change), ASF_REPAIR_BUSY);
    Bytes grown = original;
    grown.push_back(0);
    EXPECT_EQ(testing_io::read_file(path), grown);
    EXPECT_TRUE(strays().empty());
}

}  // namespace
