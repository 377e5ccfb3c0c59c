// The commit module: the journaled in-place rewrite (a large header in
// place; descriptors and hard links, whose rest moves in place) and its
// recovery after a kill or a failure at every step, the lock between
// editors, what a moving edit keeps (extended attributes, owner, set-id
// bits), a file that grows during the edit, a full disk, leftovers of
// killed edits, and journals that do not apply.
#include <asfkit/asfkit.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "asf/edit/commit.h"
#include "asf/edit/journal.h"
#include "asf/tags/tag_editor.h"
#include "support/memory_io.h"
#include "xmedia/byte_order.h"

namespace {

using testing_io::Bytes;

int64_t header_size(const Bytes &file) { return static_cast<int64_t>(asfkit::load_le(file.data() + 16, 8)); }

Bytes behind_header(const Bytes &file) {
    if (file.size() < 30 || static_cast<size_t>(header_size(file)) > file.size()) return Bytes();
    return Bytes(file.begin() + header_size(file), file.end());
}

// The value of the first text tag of that name, "(none)", or "(unreadable)".
std::string tag_value(const Bytes &file, const char *name) {
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    std::string out = "(none)";
    if (asf_tag_count(ctx) < 0) {
        out = "(unreadable)";
    } else {
        int i = asf_tag_find(ctx, name, 0);
        if (i >= 0 && asf_tag_at(ctx, i)->text != nullptr) out = asf_tag_at(ctx, i)->text;
    }
    asf_destroy(ctx);
    return out;
}

asf_tag_t text_tag(const char *name, const char *text) {
    asf_tag_t t = {};
    t.name = name;
    t.type = ASF_TAG_UNICODE;
    t.text = text;
    return t;
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> out;
    DIR *d = opendir(dir.c_str());
    while (struct dirent *e = d != nullptr ? readdir(d) : nullptr) {
        std::string n = e->d_name;
        if (n != "." && n != "..") out.push_back(n);
    }
    if (d != nullptr) closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// How the edit reaches the file.
enum class Via { kPath, kHardLink, kDescriptor };

const char *via_name(Via v) {
    switch (v) {
    case Via::kPath: return "path";
    case Via::kHardLink: return "hard link";
    case Via::kDescriptor: return "descriptor";
    }
    return "";
}

class CommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        original = testing_io::read_file(testing_io::corpus_path("ff_wmv2_wmav2.asf"));
        path = dir.path("file.asf");
        journal = dir.path("journal");
        testing_io::write_file(path, original);
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }
    Bytes now() const { return testing_io::read_file(path); }

    // A header with a picture of `size` bytes and the padding a moving
    // edit leaves behind it.
    void add_picture(uint32_t size) {
        int r = -1;
        asf_tag_editor_t *ed = asf_tag_editor_open(path.c_str(), &r);
        ASSERT_NE(ed, nullptr);
        Bytes image(size, 0);
        image[0] = 0xFF;
        image[1] = 0xD8;
        asf_picture_t p = {3, "image/jpeg", "", image.data(), size, 0};
        ASSERT_EQ(asf_tag_editor_add_picture(ed, &p), ASF_TAGS_OK);
        ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
        asf_tag_editor_close(ed);
        original = now();
    }
    void link_other() { ASSERT_EQ(::link(path.c_str(), dir.path("other.asf").c_str()), 0); }

    asf_tag_editor_t *open_editor(Via via) {
        int r = -1;
        if (via != Via::kDescriptor) return asf_tag_editor_open(path.c_str(), &r);
        if (fd < 0) fd = ::open(path.c_str(), O_RDWR);
        return asf_tag_editor_open_fd(fd, journal.c_str(), &r);
    }
    // What the directory may hold besides the file: the second name.
    std::vector<std::string> expected_names(Via via) const {
        if (via == Via::kHardLink) return {"file.asf", "other.asf"};
        return {"file.asf"};
    }
    // The file holds the old tags or the new value, its media unchanged,
    // and nothing else is left beside it.
    void expect_old_or_new(Via via, const std::string &value, bool *was_new = nullptr) {
        Bytes file = now();
        bool is_new = file != original;
        if (is_new) {
            EXPECT_EQ(tag_value(file, "WM/Lyrics"), value);
            EXPECT_EQ(behind_header(file), behind_header(original));
        }
        if (via == Via::kHardLink) { EXPECT_EQ(testing_io::read_file(dir.path("other.asf")), file); }
        EXPECT_EQ(names_in(dir.dir()), expected_names(via));
        if (was_new != nullptr) *was_new = is_new;
    }
    // Opens the path as a reader would (which applies a journal), then
    // closes it again.
    void reopen(Via via) {
        if (via == Via::kDescriptor) {
            EXPECT_EQ(asf_tag_recover_fd(fd, journal.c_str()), ASF_TAGS_OK);
        } else {
            EXPECT_EQ(asf_tag_recover(path.c_str()), ASF_TAGS_OK);
        }
    }

    testing_io::TempDir dir;
    std::string path, journal;
    Bytes original;
    int fd = -1;
};

// A value too large for the padding, through a descriptor: the whole region
// behind the header moves in place, the inode stays, and the media bytes
// are those of the original.
TEST_F(CommitTest, DescriptorAndHardLinkEditsMoveTheRestInPlace) {
    for (Via via : {Via::kDescriptor, Via::kHardLink}) {
        SCOPED_TRACE(via_name(via));
        testing_io::write_file(path, original);
        if (via == Via::kHardLink) link_other();
        struct stat before, after;
        ASSERT_EQ(::stat(path.c_str(), &before), 0);
        asf_tag_editor_t *ed = open_editor(via);
        ASSERT_NE(ed, nullptr);
        std::string big(300000, 'x');
        asf_tag_t t = text_tag("WM/Lyrics", big.c_str());
        ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
        ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK) << asf_tag_editor_error(ed);
        // The editor reads the file back through the same descriptor.
        EXPECT_GT(asf_tag_editor_count(ed), 0);
        asf_tag_editor_close(ed);
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        Bytes file = now();
        EXPECT_EQ(behind_header(file), behind_header(original));
        EXPECT_EQ(tag_value(file, "WM/Lyrics"), big);
        EXPECT_EQ(names_in(dir.dir()), expected_names(via));
        if (via == Via::kHardLink) ::unlink(dir.path("other.asf").c_str());
    }
}

TEST_F(CommitTest, DescriptorsThatCannotServeAreRefused) {
    int r = -1;
    EXPECT_EQ(asf_tag_editor_open_fd(-1, journal.c_str(), &r), nullptr);
    EXPECT_EQ(r, ASF_TAGS_CANNOT_OPEN);
    int read_only = ::open(path.c_str(), O_RDONLY);
    EXPECT_EQ(asf_tag_editor_open_fd(read_only, journal.c_str(), &r), nullptr);
    EXPECT_EQ(r, ASF_TAGS_CANNOT_OPEN);
    ::close(read_only);
    fd = ::open(path.c_str(), O_RDWR);
    EXPECT_EQ(asf_tag_editor_open_fd(fd, nullptr, &r), nullptr);
    EXPECT_EQ(r, ASF_TAGS_INVALID);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_EQ(asf_tag_editor_open_fd(pipe_ends[0], journal.c_str(), &r), nullptr);
    EXPECT_EQ(r, ASF_TAGS_CANNOT_OPEN);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

// A FIFO would block an open for reading until a writer came: refused at
// once by the editor and by the file stream.
TEST_F(CommitTest, FifoIsRefusedWithoutBlocking) {
    std::string fifo = dir.path("fifo.asf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int r = -1;
    EXPECT_EQ(asf_tag_editor_open(fifo.c_str(), &r), nullptr);
    EXPECT_EQ(r, ASF_TAGS_CANNOT_OPEN);
    errno = 0;
    EXPECT_EQ(asf_file_io_open(fifo.c_str(), 0), nullptr);
    EXPECT_EQ(errno, ENODEV);
    EXPECT_EQ(asf_tag_editor_open("/dev/null", &r), nullptr);
    EXPECT_EQ(r, ASF_TAGS_CANNOT_OPEN);
    ::unlink(fifo.c_str());
}

// The edits of the kill and failure sweeps: a new value in the padding of
// a header of 2 MB (in place, journaled), or one too large for it (by path
// a moving edit; through a hard link or a descriptor the rest moves in
// place, journaled).
struct SweepCase {
    Via via;
    bool fits;
};

const SweepCase kSweeps[] = {
    {Via::kPath, true},
    {Via::kDescriptor, true},
    {Via::kHardLink, false},
    {Via::kDescriptor, false},
    {Via::kPath, false},
};

// 6000 bytes in the padding: a span of more than a page, so journaled.
std::string sweep_value(bool fits) { return std::string(fits ? 3000 : 400000, 'v'); }

struct StepHook {
    long at;       // the step to act on (1 = the first)
    bool kill;     // end the process there, else fail the step
    long seen = 0;
    // A kill before an in-place write first tears what that write covers,
    // as a kill inside it would: what the journal must mend. When the header
    // keeps its size, the first half of the span the journal holds (read
    // from it) is written; else the next block of the move, which runs from
    // the end in blocks of tear_block (the last one reaching into the
    // header, which is written last), is half overwritten with garbage.
    const char *tear = nullptr;
    const char *journal = nullptr;
    int64_t tear_block = 0;
    long writes = 0;
};

// The span a journal of a header of unchanged size holds, and its bytes.
bool journal_span(const char *journal, int64_t &first, Bytes &bytes) {
    Bytes j = testing_io::read_file(journal);
    if (j.size() < 4096) return false;
    first = static_cast<int64_t>(asfkit::load_le(j.data() + 64, 8));
    int64_t end = static_cast<int64_t>(asfkit::load_le(j.data() + 72, 8));
    bytes.assign(j.begin() + 4096, j.begin() + 4096 + (end - first));
    return true;
}

int on_step(void *user, asfkit::EditStep step) {
    auto *h = static_cast<StepHook *>(user);
    if (step == asfkit::EditStep::kWriteInPlace) ++h->writes;
    if (++h->seen != h->at) return 0;
    if (h->kill && h->tear != nullptr && step == asfkit::EditStep::kWriteInPlace) {
        int out = ::open(h->tear, O_WRONLY);
        struct stat st;
        ::fstat(out, &st);
        int64_t first = 0;
        Bytes span;
        if (h->tear_block == 0) {
            // A span of several pages is written only once it is journaled.
            if (!journal_span(h->journal, first, span)) _exit(42);
            (void)::pwrite(out, span.data(), span.size() / 2, first);
        } else if (h->tear_block != 0) {
            int64_t end = st.st_size - (h->writes - 1) * h->tear_block;
            int64_t start = std::max<int64_t>(0, end - h->tear_block);
            std::vector<char> junk(static_cast<size_t>((end - start) / 2), '\xEE');
            (void)::pwrite(out, junk.data(), junk.size(), start);
        }
        ::close(out);
    }
    if (h->kill) ::kill(::getpid(), SIGKILL);
    return 1;
}

// The block of the in-place move in the sweeps: the 2 MB file moves in
// three, each larger than the shift, so that a block's bytes come partly
// from the place it is written to (a torn block is then mended from its
// journal record alone).
constexpr int64_t kTestBlock = 1 << 20;

// Commits the sweep's edit with the hook; the editor's result.
int commit_with(CommitTest &test, asf_tag_editor_t *ed, const std::string &value, StepHook *hook) {
    (void)test;
    asf_tag_t t = text_tag("WM/Lyrics", value.c_str());
    if (asf_tag_editor_set(ed, &t) != ASF_TAGS_OK) return -1;
    asfkit::EditHooks hooks{on_step, hook, kTestBlock};
    return asfkit::commit_tag_edits(ed, nullptr, nullptr, hook != nullptr ? &hooks : nullptr);
}

class CommitSweepTest : public CommitTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    void SetUp() override {
        CommitTest::SetUp();
        add_picture(2 << 20);
        if (GetParam().via == Via::kHardLink) link_other();
        value = sweep_value(GetParam().fits);
        journal_path = GetParam().via == Via::kDescriptor ? journal : dir.path(".file.asf.asfkit-journal");
        // The steps of the edit, counted on a copy.
        StepHook counting{0, false};
        {
            asf_tag_editor_t *ed = open_editor(GetParam().via);
            ASSERT_NE(ed, nullptr);
            ASSERT_EQ(commit_with(*this, ed, value, &counting), ASF_TAGS_OK) << asf_tag_editor_error(ed);
            asf_tag_editor_close(ed);
        }
        steps = counting.seen;
        ASSERT_GT(steps, 3);
        put_back();
    }
    void put_back() {
        // In place, so that a descriptor and a second name see it.
        int out = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::write(out, original.data(), original.size()), static_cast<ssize_t>(original.size()));
        ::close(out);
    }
    std::string value, journal_path;
    long steps = 0;
};

// A kill before each step of the commit, in a child process; then the path
// is opened as a reader would: always the old file or the new one, and
// neither journal nor temporary file left.
TEST_P(CommitSweepTest, KillAtEveryStepLeavesOldOrNew) {
    int new_seen = 0;
    for (long n = 1; n <= steps; ++n) {
        SCOPED_TRACE("kill before step " + std::to_string(n) + " of " + std::to_string(steps));
        pid_t pid = ::fork();
        if (pid == 0) {
            asf_tag_editor_t *ed = open_editor(GetParam().via);
            StepHook kill_at{n, true};
            if (GetParam().via != Via::kPath || GetParam().fits) {
                kill_at.tear = path.c_str();
                kill_at.journal = journal_path.c_str();
                kill_at.tear_block = GetParam().fits ? 0 : kTestBlock;
            }
            commit_with(*this, ed, value, &kill_at);
            _exit(3);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        reopen(GetParam().via);
        // Killed between naming the new file and the rename, a moving edit
        // leaves it (the next edit removes it).
        for (const std::string &name : names_in(dir.dir()))
            if (name.rfind(".file.asf.asfkit-", 0) == 0 && GetParam().via == Via::kPath && !GetParam().fits)
                ::unlink(dir.path(name).c_str());
        bool is_new = false;
        expect_old_or_new(GetParam().via, value, &is_new);
        new_seen += is_new;
        if (is_new) put_back();
    }
    // The later kills find the journal whole: the edit is completed.
    if (GetParam().via != Via::kPath || GetParam().fits) { EXPECT_GT(new_seen, 0); }
}

// Each step failed in turn: nothing written ("as it was"), or written
// whatever the sync said, with a journal the next open completes.
TEST_P(CommitSweepTest, EveryStepFailedInTurnLeavesOldOrNew) {
    for (long n = 1; n <= steps; ++n) {
        SCOPED_TRACE("step " + std::to_string(n) + " of " + std::to_string(steps));
        asf_tag_editor_t *ed = open_editor(GetParam().via);
        ASSERT_NE(ed, nullptr);
        StepHook fail_at{n, false};
        int r = commit_with(*this, ed, value, &fail_at);
        EXPECT_NE(r, ASF_TAGS_OK);
        EXPECT_NE(std::string(asf_tag_editor_error(ed)), "");
        asf_tag_editor_close(ed);
        if (r == ASF_TAGS_IO_FAILED) {
            EXPECT_EQ(now(), original) << "result " << r;
        } else {
            EXPECT_EQ(r, ASF_TAGS_NOT_SYNCED);
        }
        reopen(GetParam().via);
        bool is_new = false;
        expect_old_or_new(GetParam().via, value, &is_new);
        if (r == ASF_TAGS_NOT_SYNCED) { EXPECT_TRUE(is_new); }
        if (is_new) put_back();
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, CommitSweepTest, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SweepCase> &info) {
                             std::string name = info.param.via == Via::kPath        ? "Path"
                                                : info.param.via == Via::kHardLink ? "HardLink"
                                                                                    : "Descriptor";
                             return name + (info.param.fits ? "InPlace" : "Moving");
                         });

// Editors started together on one file: each either succeeds, and its value
// is then in the file, or fails as "being edited"; none is lost.
TEST_F(CommitTest, ConcurrentEditorsLoseNoReportedEdit) {
    struct Case {
        int editors;
        size_t value_size;  // 10: in the padding; 300000: a moving edit
        uint32_t picture;   // 0, or a header of 2 MB written in place through the journal
    };
    const Case cases[] = {{2, 10, 0}, {8, 10, 0}, {2, 300000, 0}, {8, 300000, 0}, {8, 10, 2 << 20}};
    Bytes plain = original;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.editors) + " editors, values of " + std::to_string(c.value_size) +
                     " bytes, picture " + std::to_string(c.picture));
        testing_io::write_file(path, plain);
        if (c.picture != 0) add_picture(c.picture);
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> pids;
        for (int i = 0; i < c.editors; ++i) {
            pid_t pid = ::fork();
            if (pid == 0) {
                ::close(gate[1]);
                char go;
                (void)::read(gate[0], &go, 1);
                int r = -1;
                asf_tag_editor_t *ed = asf_tag_editor_open(path.c_str(), &r);
                if (ed == nullptr) _exit(100 + r);
                std::string name = "Editor" + std::to_string(i);
                std::string v(c.value_size, static_cast<char>('a' + i));
                asf_tag_t t = text_tag(name.c_str(), v.c_str());
                asf_tag_editor_set(ed, &t);
                r = asf_tag_editor_commit(ed, nullptr, nullptr);
                asf_tag_editor_close(ed);
                _exit(r);
            }
            pids.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        std::vector<int> results;
        for (pid_t pid : pids) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            results.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        Bytes file = now();
        int succeeded = 0;
        for (int i = 0; i < c.editors; ++i) {
            std::string name = "Editor" + std::to_string(i);
            if (results[static_cast<size_t>(i)] == ASF_TAGS_OK) {
                ++succeeded;
                EXPECT_EQ(tag_value(file, name.c_str()), std::string(c.value_size, static_cast<char>('a' + i)));
            } else {
                EXPECT_TRUE(results[static_cast<size_t>(i)] == ASF_TAGS_BUSY ||
                            results[static_cast<size_t>(i)] == 100 + ASF_TAGS_BUSY)
                    << "editor " << i << ": " << results[static_cast<size_t>(i)];
            }
        }
        EXPECT_GE(succeeded, 1);
        EXPECT_EQ(behind_header(file), behind_header(original));
        EXPECT_EQ(names_in(dir.dir()), std::vector<std::string>{"file.asf"});
        original = plain;
    }
}

// A second editor that finds the lock held waits, then gives up with
// ASF_TAGS_BUSY and a line that says so; nothing is written.
TEST_F(CommitTest, HeldLockFailsAfterTheWait) {
    int holder = ::open(path.c_str(), O_RDWR);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole), 0);
    asf_tag_editor_t *ed = nullptr;
    {
        // The editor's own read waits for the holder too: released for the open.
        whole.l_type = F_UNLCK;
        ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole), 0);
        int r = -1;
        ed = asf_tag_editor_open(path.c_str(), &r);
        ASSERT_NE(ed, nullptr);
        whole.l_type = F_WRLCK;
        ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &whole), 0);
    }
    asf_tag_t t = text_tag("Title", "Second");
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    asfkit::EditReport report{};
    asfkit::EditCall call;
    call.report = &report;
    call.lock_wait_ms = 50;
    asfkit::HeaderCommit target{path.c_str(), -1, nullptr, original.data(), header_size(original)};
    asfkit::ByteBuf header;
    header.append(original.data(), static_cast<size_t>(header_size(original)));
    EXPECT_EQ(asfkit::commit_in_place(target, header, call), asfkit::CommitResult::kBeingEdited);
    EXPECT_NE(std::string(report.text).find("is being edited by another program"), std::string::npos) << report.text;
    EXPECT_EQ(now(), original);
    asf_tag_editor_close(ed);
    ::close(holder);
}

// A moving edit gives the new file the original's extended attributes,
// owner and set-id bits.
TEST_F(CommitTest, MovingEditKeepsAttributesOwnerAndSetIdBits) {
    bool xattrs = ::setxattr(path.c_str(), "user.asfkit.test", "kept", 4, 0) == 0;
    if (!xattrs) std::printf("SKIPPED: extended attributes (user.*) unsupported here: %s\n", std::strerror(errno));
    bool root = ::geteuid() == 0;
    if (root) { ASSERT_EQ(::chown(path.c_str(), 4321, 4322), 0); }
    ASSERT_EQ(::chmod(path.c_str(), root ? 06750 : 0640), 0);
    struct stat before;
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    asf_tag_editor_t *ed = open_editor(Via::kPath);
    ASSERT_NE(ed, nullptr);
    std::string big(300000, 'm');
    asf_tag_t t = text_tag("WM/Lyrics", big.c_str());
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK) << asf_tag_editor_error(ed);
    asf_tag_editor_close(ed);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // it was a moving edit
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (xattrs) {
        char value[16] = {};
        EXPECT_EQ(::getxattr(path.c_str(), "user.asfkit.test", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    EXPECT_EQ(tag_value(now(), "WM/Lyrics"), big);
}

// Bytes appended while the moving edit copies (a recorder still writing)
// are not cut: the edit is refused, the file keeps every byte.
TEST_F(CommitTest, FileGrowingDuringTheEditIsRefused) {
    asf_tag_editor_t *ed = open_editor(Via::kPath);
    ASSERT_NE(ed, nullptr);
    std::string big(300000, 'g');
    asf_tag_t t = text_tag("WM/Lyrics", big.c_str());
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    struct Appender {
        std::string path;
        bool done = false;
    } appender{path};
    auto append = [](void *user, int64_t, int64_t) {
        auto *a = static_cast<Appender *>(user);
        if (a->done) return;
        a->done = true;
        int out = ::open(a->path.c_str(), O_WRONLY | O_APPEND);
        char more[4096] = {1};
        (void)::write(out, more, sizeof more);
        ::close(out);
    };
    EXPECT_EQ(asf_tag_editor_commit(ed, append, &appender), ASF_TAGS_BUSY);
    EXPECT_NE(std::string(asf_tag_editor_error(ed)).find("changed while it was rewritten"), std::string::npos)
        << asf_tag_editor_error(ed);
    asf_tag_editor_close(ed);
    Bytes file = now();
    ASSERT_EQ(file.size(), original.size() + 4096);
    EXPECT_TRUE(std::equal(original.begin(), original.end(), file.begin()));
    EXPECT_EQ(names_in(dir.dir()), std::vector<std::string>{"file.asf"});
}

// What killed edits leave beside a file (temporary files, a torn journal,
// a journal of another file) goes with the next edit or open, and the file
// stays as it is.
TEST_F(CommitTest, LeftoversOfKilledEditsAreRemoved) {
    testing_io::write_file(dir.path(".file.asf.asfkit-a1B2c3"), Bytes(1000, 7));
    testing_io::write_file(dir.path(".file.asf.asfkit-ZZZZZZ"), Bytes(10, 7));
    testing_io::write_file(dir.path(".other.asf.asfkit-a1B2c3"), Bytes(10, 7));  // another file's
    struct Journal {
        const char *what;
        Bytes bytes;
    };
    Bytes torn(5000, 0);
    std::memcpy(torn.data(), "ASFKJNL1", 8);
    const Journal journals[] = {{"torn", torn}, {"empty", Bytes()}, {"text", Bytes(100, 'j')}};
    for (const Journal &j : journals) {
        SCOPED_TRACE(j.what);
        testing_io::write_file(dir.path(".file.asf.asfkit-journal"), j.bytes);
        EXPECT_EQ(asf_tag_recover(path.c_str()), ASF_TAGS_OK);
        EXPECT_EQ(now(), original);
        EXPECT_EQ(::access(dir.path(".file.asf.asfkit-journal").c_str(), F_OK), -1);
    }
    asf_tag_editor_t *ed = open_editor(Via::kPath);
    ASSERT_NE(ed, nullptr);
    asf_tag_t t = text_tag("Title", "After");
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK);
    asf_tag_editor_close(ed);
    EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{".other.asf.asfkit-a1B2c3", "file.asf"}));
}

// A journal whole in itself but written for another file (another inode,
// or a length the file does not have) is not applied.
TEST_F(CommitTest, JournalOfAnotherFileIsNotApplied) {
    // A journal left by a kill just before the file was touched.
    add_picture(1 << 20);
    link_other();
    pid_t pid = ::fork();
    if (pid == 0) {
        asf_tag_editor_t *ed = open_editor(Via::kPath);
        std::string value = sweep_value(false);
        asf_tag_t t = text_tag("WM/Lyrics", value.c_str());
        asf_tag_editor_set(ed, &t);
        asfkit::EditHooks kill_before_extend{[](void *, asfkit::EditStep step) {
                                                 if (step == asfkit::EditStep::kExtend) ::kill(::getpid(), SIGKILL);
                                                 return 0;
                                             },
                                             nullptr};
        asfkit::commit_tag_edits(ed, nullptr, nullptr, &kill_before_extend);
        _exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    std::string left = dir.path(".file.asf.asfkit-journal");
    Bytes journal_bytes = testing_io::read_file(left);
    ASSERT_GT(journal_bytes.size(), 4096u);
    ::unlink(left.c_str());
    // The same bytes beside a copy of the file (another inode).
    std::string copy = dir.path("copy.asf");
    testing_io::write_file(copy, original);
    testing_io::write_file(dir.path(".copy.asf.asfkit-journal"), journal_bytes);
    EXPECT_EQ(asf_tag_recover(copy.c_str()), ASF_TAGS_OK);
    EXPECT_EQ(testing_io::read_file(copy), original);
    EXPECT_EQ(::access(dir.path(".copy.asf.asfkit-journal").c_str(), F_OK), -1);
    // Beside the file itself once it has another length.
    Bytes longer = original;
    longer.push_back(0);
    int out = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(out, "\0", 1), 1);
    ::close(out);
    testing_io::write_file(left, journal_bytes);
    EXPECT_EQ(asf_tag_recover(path.c_str()), ASF_TAGS_OK);
    EXPECT_EQ(now(), longer);
    ::unlink(copy.c_str());
    ::unlink(dir.path("other.asf").c_str());
}

// A small file system that fills up: the moving edit, the journal and the
// lengthening of a hard-linked file each fail with nothing written.
TEST_F(CommitTest, FullDiskLeavesTheFileAsItWas) {
    std::string mnt = dir.path("mnt");
    ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=600k") != 0) {
        std::printf("SKIPPED: full disk (cannot mount a tmpfs here: %s)\n", std::strerror(errno));
        ::rmdir(mnt.c_str());
        return;
    }
    std::string small = mnt + "/file.asf";
    std::string other = mnt + "/other.asf";
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "hard link" : "moving");
        testing_io::write_file(small, original);
        if (linked) { ASSERT_EQ(::link(small.c_str(), other.c_str()), 0); }
        // Most of the rest taken.
        std::string filler = mnt + "/filler";
        int f = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> block(4096, 1);
        off_t filled = 0;
        for (ssize_t n; (n = ::write(f, block.data(), block.size())) > 0;) filled += n;
        ::close(f);
        ASSERT_EQ(::truncate(filler.c_str(), filled > 200000 ? filled - 200000 : 0), 0);
        int r = -1;
        asf_tag_editor_t *ed = asf_tag_editor_open(small.c_str(), &r);
        ASSERT_NE(ed, nullptr);
        std::string big(300000, 'f');
        asf_tag_t t = text_tag("WM/Lyrics", big.c_str());
        ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
        EXPECT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_IO_FAILED);
        std::string why = asf_tag_editor_error(ed);
        EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
        asf_tag_editor_close(ed);
        EXPECT_EQ(testing_io::read_file(small), original);
        ::unlink(filler.c_str());
        std::vector<std::string> left = names_in(mnt);
        EXPECT_EQ(left, linked ? (std::vector<std::string>{"file.asf", "other.asf"})
                               : std::vector<std::string>{"file.asf"});
        ::unlink(other.c_str());
    }
    ::unlink(small.c_str());
    ::umount(mnt.c_str());
    ::rmdir(mnt.c_str());
}

// Beyond the file size limit, the journaled rewrite of a hard-linked file
// fails before anything is written (and no SIGXFSZ is raised: the process
// here does not ignore it).
TEST_F(CommitTest, FileSizeLimitIsCheckedFirst) {
    link_other();
    pid_t pid = ::fork();
    if (pid == 0) {
        struct rlimit limit = {static_cast<rlim_t>(original.size() + 1000), static_cast<rlim_t>(original.size() + 1000)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        asf_tag_editor_t *ed = open_editor(Via::kPath);
        int r = commit_with(*this, ed, sweep_value(false), nullptr);
        _exit(r);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), ASF_TAGS_IO_FAILED);
    EXPECT_EQ(now(), original);
    EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"file.asf", "other.asf"}));
    ::unlink(dir.path("other.asf").c_str());
}

}  // namespace
