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
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

#include "asf/edit/commit.h"
#include "asf/edit/checksum.h"
#include "asf/edit/header_editor.h"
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
    if (asf_check(ctx) != 1 || asf_tag_count(ctx) < 0) {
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
    // The journal a path's in-place edit writes beside the file.
    std::string beside_journal() const {
        struct stat st;
        ::stat(path.c_str(), &st);
        asfkit::ByteBuf name;
        asfkit::journal_beside(dir.dir().c_str(), st, name);
        return reinterpret_cast<const char *>(name.data());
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
    asfkit::CommitResult result = asfkit::CommitResult::kOk;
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
// a header of 2 MB (in place, journaled: a span of more than a sector), or
// one too large for it (by path a moving edit; through a hard link or a
// descriptor the rest moves in place, journaled); or the header object
// editor's replacement of the padding's body through a file stream (by
// path or a second name) or a descriptor stream, a little longer or much
// shorter: always in place, everything behind it moved by exactly that.
enum class Change { kTags, kHeaderGrow, kHeaderShrink };

struct SweepCase {
    Via via;
    bool fits;
    Change change = Change::kTags;
};

const SweepCase kSweeps[] = {
    {Via::kPath, true},
    {Via::kDescriptor, true},
    {Via::kHardLink, false},
    {Via::kDescriptor, false},
    {Via::kPath, false},
    {Via::kPath, false, Change::kHeaderGrow},
    {Via::kHardLink, false, Change::kHeaderShrink},
    {Via::kDescriptor, false, Change::kHeaderGrow},
    {Via::kDescriptor, false, Change::kHeaderShrink},
};

std::string sweep_value(bool fits) { return std::string(fits ? 3000 : 400000, 'v'); }

// Whether a file starts with the mark of an in-place edit under way.
bool marked(const Bytes &file) { return file.size() >= 512 && asfkit::is_edit_mark(file.data(), 512, nullptr); }

struct StepHook {
    long at;             // the step to act on (1 = the first)
    bool kill;           // end the process there, else fail the step
    bool lasting = false;  // fail every step from `at` on
    long seen = 0;
    // The in-place write about to be made: a kill at it first writes its
    // first whole sectors (half of them), as a kill or power cut inside it
    // would leave it.
    int fd = -1;
    const uint8_t *data = nullptr;
    int64_t size = 0, pos = 0;
};

void on_writing(void *user, int fd, const void *data, int64_t size, int64_t at) {
    auto *h = static_cast<StepHook *>(user);
    h->fd = fd;
    h->data = static_cast<const uint8_t *>(data);
    h->size = size;
    h->pos = at;
}

int on_step(void *user, asfkit::EditStep step) {
    auto *h = static_cast<StepHook *>(user);
    ++h->seen;
    bool act = h->lasting ? h->seen >= h->at : h->seen == h->at;
    if (step != asfkit::EditStep::kWriteInPlace) h->data = nullptr;
    if (!act) return 0;
    if (h->kill) {
        if (h->data != nullptr) {
            // Sectors of the file, as a disk tears a write.
            int64_t part = (h->pos + h->size / 2) / 512 * 512 - h->pos;
            if (part > 0) (void)::pwrite(h->fd, h->data, static_cast<size_t>(part), h->pos);
        }
        ::kill(::getpid(), SIGKILL);
    }
    return 1;
}

// The block of the in-place move in the sweeps: the 2 MB file moves in
// several.
constexpr int64_t kTestBlock = 256 << 10;

int commit_with(asf_tag_editor_t *ed, const std::string &value, StepHook *hook) {
    asf_tag_t t = text_tag("WM/Lyrics", value.c_str());
    if (asf_tag_editor_set(ed, &t) != ASF_TAGS_OK) return -1;
    asfkit::EditHooks hooks{on_step, hook, kTestBlock, on_writing};
    return asfkit::commit_tag_edits(ed, nullptr, nullptr, hook != nullptr ? &hooks : nullptr);
}

// What an edit of the sweeps said it left.
enum class Said { kWritten, kNotWritten, kNotSynced, kOther };

class CommitSweepTest : public CommitTest, public ::testing::WithParamInterface<SweepCase> {
protected:
    void SetUp() override {
        CommitTest::SetUp();
        add_picture(2 << 20);
        if (GetParam().via == Via::kHardLink) link_other();
        value = sweep_value(GetParam().fits);
        if (GetParam().change != Change::kTags) {
            int len = -1;
            Bytes body = padding_body(&len);
            ASSERT_GT(len, 4096) << "the header has no padding to replace";
            padding = Bytes(GetParam().change == Change::kHeaderGrow ? len + 40 : 100, 0);
        }
        // The steps of the edit, counted, and the file it makes.
        StepHook counting{0, false};
        std::string why;
        ASSERT_EQ(run_change(&counting, &why), Said::kWritten) << why;
        steps = counting.seen;
        ASSERT_GT(steps, 3);
        edited = now();
        ASSERT_NE(edited, original);
        put_back();
    }
    void put_back() {
        // In place, so that a descriptor and a second name see it.
        int out = ::open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::write(out, original.data(), original.size()), static_cast<ssize_t>(original.size()));
        ::close(out);
    }
    // What a reader sees now: the old file, the new one, or one it refuses
    // (the mark); never anything else.
    void expect_readable_whole(const char *when) {
        Bytes file = now();
        bool whole = file == original || file == edited;
        if (!whole) {
            EXPECT_TRUE(marked(file)) << when << ": neither old, new nor marked";
            EXPECT_EQ(tag_value(file, "WM/Lyrics"), "(unreadable)") << when;
        }
    }
    // Opened again through the other name (a hard link), or a descriptor of
    // its own with the journal path, as a writer would: the edit completed
    // or nothing done, and nothing left beside the file.
    void reopen_elsewhere() {
        Via via = GetParam().via;
        asf_tag_recovery_t found;
        if (via == Via::kDescriptor) {
            int other = ::open(path.c_str(), O_RDWR);
            EXPECT_EQ(asf_tag_recover_fd_report(other, descriptor_journal().c_str(), &found), ASF_TAGS_OK)
                << found.message;
            ::close(other);
        } else {
            std::string name = via == Via::kHardLink ? dir.path("other.asf") : path;
            EXPECT_EQ(asf_tag_recover_report(name.c_str(), &found), ASF_TAGS_OK) << found.message;
        }
        Bytes file = now();
        EXPECT_TRUE(file == original || file == edited) << "torn after recovery";
        EXPECT_EQ(names_in(dir.dir()), expected_names(via));
        if (via == Via::kDescriptor) { EXPECT_NE(::access(journal.c_str(), F_OK), 0); }
    }
    // The padding's body as the file holds it.
    Bytes padding_body(int *len) {
        xmedia_io_t *io = asf_file_io_open(path.c_str(), O_RDONLY);
        asf_context_t *ctx = asf_create(io, nullptr);
        auto *p = static_cast<uint8_t *>(asf_get_header_object(ctx, ASF_Padding_Object, len));
        Bytes body = p != nullptr ? Bytes(p, p + *len) : Bytes();
        std::free(p);
        asf_destroy(ctx);
        asf_file_io_close(io);
        return body;
    }
    // The sweep's edit, its hooks told of every step; why gets its line.
    Said run_change(StepHook *hook, std::string *why) {
        if (GetParam().change == Change::kTags) {
            asf_tag_editor_t *ed = open_editor(GetParam().via);
            if (ed == nullptr) return Said::kOther;
            int r = commit_with(ed, value, hook);
            *why = asf_tag_editor_error(ed);
            asf_tag_editor_close(ed);
            return r == ASF_TAGS_OK          ? Said::kWritten
                   : r == ASF_TAGS_IO_FAILED ? Said::kNotWritten
                   : r == ASF_TAGS_NOT_SYNCED ? Said::kNotSynced
                                              : Said::kOther;
        }
        // The header object editor through the stream an app would use.
        xmedia_io_t *io = nullptr;
        if (GetParam().via == Via::kDescriptor) {
            if (fd < 0) fd = ::open(path.c_str(), O_RDWR);
            io = asf_fd_io_open(fd, 0);
        } else {
            io = asf_file_io_open((GetParam().via == Via::kHardLink ? dir.path("other.asf") : path).c_str(), O_RDWR);
        }
        if (io == nullptr) return Said::kOther;
        asfkit::EditReport report;
        asfkit::clear_report(&report);
        asfkit::EditHooks hooks{on_step, hook, kTestBlock, on_writing};
        asfkit::EditCall call;
        call.hooks = &hooks;
        call.report = &report;
        int r = asfkit::set_header_object(io, ASF_Padding_Object, padding.data(), static_cast<int>(padding.size()), call);
        if (GetParam().via == Via::kDescriptor) asf_fd_io_close(io);
        else asf_file_io_close(io);
        *why = report.text;
        return r == ASF_EDIT_OK           ? Said::kWritten
               : r == ASF_EDIT_IO_FAILED  ? Said::kNotWritten
               : r == ASF_EDIT_NOT_SYNCED ? Said::kNotSynced
                                          : Said::kOther;
    }
    // Where the journal of this edit lies for an opener through a descriptor.
    std::string descriptor_journal() const {
        return GetParam().change == Change::kTags ? journal : beside_journal();
    }

    std::string value;
    Bytes padding;  // the header object editor's new body
    Bytes edited;
    long steps = 0;
};

// A kill before each step of the commit (an in-place write torn at half its
// sectors), in a child process: the file is old, new or refused by every
// reader; reopened through another name or descriptor it is old or new, and
// nothing is left beside it.
TEST_P(CommitSweepTest, KillAtEveryStepLeavesOldOrNew) {
    int new_seen = 0, marked_seen = 0;
    for (long n = 1; n <= steps; ++n) {
        SCOPED_TRACE("kill before step " + std::to_string(n) + " of " + std::to_string(steps));
        pid_t pid = ::fork();
        if (pid == 0) {
            StepHook kill_at{n, true};
            std::string why;
            run_change(&kill_at, &why);
            _exit(3);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        marked_seen += marked(now());
        expect_readable_whole("after the kill");
        // Killed between naming the new file and the rename, a moving edit
        // leaves it (the next edit removes it).
        for (const std::string &name : names_in(dir.dir()))
            if (name.rfind(".file.asf.asfkit-", 0) == 0) ::unlink(dir.path(name).c_str());
        reopen_elsewhere();
        bool is_new = now() == edited;
        new_seen += is_new;
        if (is_new) put_back();
    }
    // The later kills find the journal whole: the edit is completed.
    if (GetParam().via != Via::kPath || GetParam().fits || GetParam().change != Change::kTags) {
        EXPECT_GT(new_seen, 0);
        EXPECT_GT(marked_seen, 0);
    }
}

// Each step failed, once or from then on (a full disk, a disk gone read-only):
// "not written" only with the old file, "written" only with the new one;
// what the result says is kept is what the next open finds.
TEST_P(CommitSweepTest, EveryStepFailedOnceOrFromThenOn) {
    for (bool lasting : {false, true}) {
        for (long n = 1; n <= steps; ++n) {
            SCOPED_TRACE(std::string(lasting ? "from " : "at ") + "step " + std::to_string(n) + " of " +
                         std::to_string(steps));
            StepHook fail_at{n, false, lasting};
            std::string why;
            Said r = run_change(&fail_at, &why);
            EXPECT_NE(r, Said::kWritten);
            EXPECT_NE(why, "");
            Bytes file = now();
            if (r == Said::kNotWritten) {
                EXPECT_EQ(file, original) << why;
            } else {
                ASSERT_EQ(r, Said::kNotSynced) << why;
                if (marked(file)) {
                    EXPECT_NE(why.find("keeps the mark"), std::string::npos) << why;
                } else {
                    EXPECT_EQ(file, edited) << why;
                }
            }
            expect_readable_whole("after the failure");
            for (const std::string &name : names_in(dir.dir()))
                if (name.rfind(".file.asf.asfkit-", 0) == 0) ::unlink(dir.path(name).c_str());
            reopen_elsewhere();
            if (r == Said::kNotSynced) { EXPECT_EQ(now(), edited); }
            if (now() != original) put_back();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Edits, CommitSweepTest, ::testing::ValuesIn(kSweeps),
                         [](const ::testing::TestParamInfo<SweepCase> &info) {
                             std::string name = info.param.via == Via::kPath        ? "Path"
                                                : info.param.via == Via::kHardLink ? "HardLink"
                                                                                    : "Descriptor";
                             if (info.param.change == Change::kHeaderGrow) return name + "HeaderObjectGrows";
                             if (info.param.change == Change::kHeaderShrink) return name + "HeaderObjectShrinks";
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

// What killed edits leave beside a file: temporary files go with the next
// edit; anything else at the journal's name is left alone, and an edit that
// would need that name is refused, saying so.
TEST_F(CommitTest, LeftoversOfKilledEditsAreRemovedAndOthersLeftAlone) {
    testing_io::write_file(dir.path(".file.asf.asfkit-a1B2c3"), Bytes(1000, 7));
    testing_io::write_file(dir.path(".file.asf.asfkit-ZZZZZZ"), Bytes(10, 7));
    testing_io::write_file(dir.path(".other.asf.asfkit-a1B2c3"), Bytes(10, 7));  // another file's
    add_picture(1 << 20);
    std::string journal_name = beside_journal();
    testing_io::write_file(journal_name, Bytes(5000, 'j'));
    ASSERT_EQ(::chmod(journal_name.c_str(), 0600), 0);
    asf_tag_recovery_t found;
    EXPECT_EQ(asf_tag_recover_report(path.c_str(), &found), ASF_TAGS_BUSY);
    EXPECT_EQ(found.outcome, ASF_TAG_RECOVERY_KEPT);
    EXPECT_NE(std::string(found.message).find("is not edited through it"), std::string::npos) << found.message;
    EXPECT_EQ(now(), original);
    asf_tag_editor_t *ed = open_editor(Via::kPath);
    EXPECT_EQ(ed, nullptr);
    ::unlink(journal_name.c_str());
    ed = open_editor(Via::kPath);
    ASSERT_NE(ed, nullptr);
    asf_tag_t t = text_tag("Title", "After");
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK) << asf_tag_editor_error(ed);
    asf_tag_editor_close(ed);
    EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{".other.asf.asfkit-a1B2c3", "file.asf"}));
}

// One rule names the leftovers, for the commits, `check DIR` and the tool's
// signal handler alike (asf_tag_leftover).
TEST(LeftoverNames, OneRuleForTemporaryFilesAndJournals) {
    struct Case {
        const char *entry, *file;
        int kind;
    };
    const Case cases[] = {
        {".file.asf.asfkit-a1B2c3", "file.asf", ASF_TAG_LEFTOVER_TEMP},
        {".file.asf.asfkit-a1B2c3", nullptr, ASF_TAG_LEFTOVER_TEMP},
        {".file.asf.asfkit-a1B2c3", "other.asf", ASF_TAG_LEFTOVER_NONE},
        {".file.asf.asfkit-a1B2c3", "asf", ASF_TAG_LEFTOVER_NONE},  // a name ending like it
        {".file.asf.asfkit-a1B2c", "file.asf", ASF_TAG_LEFTOVER_NONE},
        {".file.asf.asfkit-a1B2c3d", "file.asf", ASF_TAG_LEFTOVER_NONE},
        {".file.asf.asfkit-a1B-c3", "file.asf", ASF_TAG_LEFTOVER_NONE},
        {"file.asf.asfkit-a1B2c3", "file.asf", ASF_TAG_LEFTOVER_NONE},
        {"..asfkit-a1B2c3", "", ASF_TAG_LEFTOVER_NONE},
        {".asfkit-0123456789abcdef.journal", nullptr, ASF_TAG_LEFTOVER_JOURNAL},
        {".asfkit-0123456789abcdef.journal", "file.asf", ASF_TAG_LEFTOVER_JOURNAL},
        {".asfkit-0123456789ABCDEF.journal", nullptr, ASF_TAG_LEFTOVER_NONE},
        {".asfkit-0123456789abcde.journal", nullptr, ASF_TAG_LEFTOVER_NONE},
        {".file.asf.asfkit-journal", nullptr, ASF_TAG_LEFTOVER_OLD_JOURNAL},
        {"file.asf", nullptr, ASF_TAG_LEFTOVER_NONE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(asf_tag_leftover(c.entry, c.file), c.kind) << c.entry << " of " << (c.file ? c.file : "(any)");
    }
    EXPECT_EQ(asf_tag_leftover(nullptr, nullptr), ASF_TAG_LEFTOVER_NONE);
}

// A forger's journal and mark (valid checksums, this file's device and
// inode): applied only when every check holds, else left as they are: the
// file keeps its mark (every reader refuses it), the journal stays.
TEST_F(CommitTest, PlantedJournalsAreNeverApplied) {
    add_picture(1 << 20);
    Bytes head = original;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    int64_t header = header_size(original);
    // A planted edit: a new first span of the header (2000 bytes of 'P').
    Bytes fake(2000, 'P');
    std::memcpy(fake.data(), original.data() + 512, 16);
    struct Plant {
        const char *what;
        int64_t at;           // the span's place
        int64_t length_delta;  // of the stated new length
        int mode;
        bool symlink, hard_link, sparse, other_device, own_mark;
        bool applies;
    };
    const Plant plants[] = {
        {"a valid journal (the checks' control)", 600, 0, 0600, false, false, false, false, true, true},
        {"mode 0644", 600, 0, 0644, false, false, false, false, true, false},
        {"a symbolic link to it", 600, 0, 0600, true, false, false, false, true, false},
        {"a second hard link", 600, 0, 0600, false, true, false, false, true, false},
        {"a span in the media data", header + 4096, 0, 0600, false, false, false, false, true, false},
        {"a new length past the spans", 600, 4096, 0600, false, false, false, false, true, false},
        {"20 GiB, sparse", 600, 0, 0600, false, false, true, false, true, false},
        {"the same inode on another device", 600, 0, 0600, false, false, false, true, true, false},
        {"a journal the mark does not name", 600, 0, 0600, false, false, false, false, false, false},
    };
    std::string planted = dir.path("planted.journal");
    for (const Plant &p : plants) {
        SCOPED_TRACE(p.what);
        testing_io::write_file(path, original);
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        int fd_file = ::open(path.c_str(), O_RDWR);
        asfkit::FilePatch patch{p.at, fake.data(), static_cast<int64_t>(fake.size())};
        asfkit::InPlacePlan plan;
        plan.old_length = static_cast<int64_t>(original.size());
        plan.new_length = plan.old_length + p.length_delta;
        plan.patches = &patch;
        plan.count = 1;
        struct stat as = st;
        if (p.other_device) as.st_dev += 1;
        asfkit::ByteBuf image;
        // The forger's plan need not hold: its bytes are made by hand then.
        if (p.length_delta != 0) {
            asfkit::InPlacePlan honest = plan;
            honest.new_length = plan.old_length;
            ASSERT_TRUE(asfkit::journal_image(fd_file, as, 77, honest, 0, image));
            asfkit::store_le(image.data() + 48, static_cast<uint64_t>(plan.new_length), 8);
            asfkit::store_le(image.data() + 8, asfkit::crc32_update(0, image.data() + 12, 500), 4);
        } else {
            ASSERT_TRUE(asfkit::journal_image(fd_file, as, 77, plan, 0, image));
        }
        std::string target = p.symlink || p.hard_link ? dir.path("real.journal") : planted;
        ::unlink(planted.c_str());
        ::unlink(target.c_str());
        testing_io::write_file(target, Bytes(image.data(), image.data() + image.size()));
        ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(p.mode)), 0);
        if (p.symlink) { ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0); }
        if (p.hard_link) { ASSERT_EQ(::link(target.c_str(), planted.c_str()), 0); }
        if (p.sparse) { ASSERT_EQ(::truncate(planted.c_str(), int64_t{20} << 30), 0); }
        uint8_t mark[512];
        ASSERT_TRUE(asfkit::mark_image(as, p.own_mark ? 77 : 78, asfkit::crc32_update(0, image.data(), 512),
                                       planted.c_str(), 0, 0, mark));
        ASSERT_EQ(::pwrite(fd_file, mark, 512, 0), 512);
        ::close(fd_file);
        Bytes planted_bytes = now();
        auto started = std::chrono::steady_clock::now();
        asf_tag_recovery_t found;
        int r = asf_tag_recover_report(path.c_str(), &found);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_LT(seconds, 2.0);
        if (p.applies) {
            EXPECT_EQ(r, ASF_TAGS_OK) << found.message;
            EXPECT_EQ(found.outcome, ASF_TAG_RECOVERY_APPLIED) << found.message;
            Bytes file = now();
            EXPECT_TRUE(std::equal(fake.begin(), fake.end(), file.begin() + p.at));
            EXPECT_EQ(::lstat(planted.c_str(), &st), -1);
        } else {
            EXPECT_EQ(r, ASF_TAGS_BUSY) << found.message;
            EXPECT_EQ(found.outcome, ASF_TAG_RECOVERY_KEPT);
            EXPECT_NE(std::string(found.message).find("interrupted edit"), std::string::npos) << found.message;
            EXPECT_EQ(now(), planted_bytes);
            EXPECT_EQ(::lstat(planted.c_str(), &st), 0);
            // A reader refuses the file, saying why, without writing.
            EXPECT_EQ(tag_value(now(), "Title"), "(unreadable)");
        }
        ::unlink(planted.c_str());
        ::unlink(dir.path("real.journal").c_str());
    }
}

// The journal path a descriptor's caller gives: what lies there and is not
// this file's journal (another file, a FIFO, a device, the file itself) is
// refused and left as it is.
TEST_F(CommitTest, JournalPathsThatAreNotJournalsAreRefused) {
    add_picture(1 << 20);
    fd = ::open(path.c_str(), O_RDWR);
    std::string other = dir.path("notes.txt");
    testing_io::write_file(other, Bytes(100, 'n'));
    std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string paths[] = {other, fifo, "/dev/null", path};
    for (const std::string &j : paths) {
        SCOPED_TRACE(j);
        int r = -1;
        asf_tag_editor_t *ed = asf_tag_editor_open_fd(fd, j.c_str(), &r);
        EXPECT_EQ(ed, nullptr);
        EXPECT_NE(r, ASF_TAGS_OK);
        asf_tag_editor_close(ed);
        struct stat st;
        EXPECT_EQ(::lstat(j.c_str(), &st), 0);
    }
    EXPECT_EQ(testing_io::read_file(other), Bytes(100, 'n'));
    EXPECT_EQ(now(), original);
    ::unlink(fifo.c_str());
    ::unlink(other.c_str());
}

// Two files edited through one journal path: the first one's interrupted
// edit keeps the path; the second is refused until it is completed.
TEST_F(CommitTest, TwoFilesSharingOneJournalPath) {
    add_picture(1 << 20);
    std::string second = dir.path("second.asf");
    testing_io::write_file(second, original);
    fd = ::open(path.c_str(), O_RDWR);
    pid_t pid = ::fork();
    if (pid == 0) {
        int r = -1;
        asf_tag_editor_t *ed = asf_tag_editor_open_fd(fd, journal.c_str(), &r);
        std::string lyrics(400000, 'a');
        asf_tag_t t = text_tag("WM/Lyrics", lyrics.c_str());
        asf_tag_editor_set(ed, &t);
        asfkit::EditHooks kill_mid_move{[](void *, asfkit::EditStep step) {
                                            static int writes = 0;
                                            if (step == asfkit::EditStep::kWriteInPlace && ++writes == 2)
                                                ::kill(::getpid(), SIGKILL);
                                            return 0;
                                        },
                                        nullptr, 256 << 10};
        asfkit::commit_tag_edits(ed, nullptr, nullptr, &kill_mid_move);
        _exit(3);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_TRUE(marked(now()));
    Bytes journal_bytes = testing_io::read_file(journal);
    int second_fd = ::open(second.c_str(), O_RDWR);
    int r = -1;
    EXPECT_EQ(asf_tag_editor_open_fd(second_fd, journal.c_str(), &r), nullptr);
    EXPECT_EQ(r, ASF_TAGS_BUSY);
    ::close(second_fd);
    EXPECT_EQ(testing_io::read_file(journal), journal_bytes);
    EXPECT_EQ(testing_io::read_file(second), original);
    asf_tag_recovery_t found;
    EXPECT_EQ(asf_tag_recover_fd_report(fd, journal.c_str(), &found), ASF_TAGS_OK) << found.message;
    EXPECT_EQ(found.outcome, ASF_TAG_RECOVERY_APPLIED);
    EXPECT_EQ(tag_value(now(), "WM/Lyrics"), std::string(400000, 'a'));
    ::unlink(second.c_str());
}

// A name of 255 bytes (about 80 CJK characters): its journal's name still
// fits the directory's limit.
TEST_F(CommitTest, LongestNamesAreEditedInPlace) {
    std::string name;
    while (name.size() + 3 <= 255 - 4) name += "\xE6\x9B\xB2";
    name += ".asf";
    name.insert(0, 255 - name.size(), 'x');
    ASSERT_EQ(name.size(), 255u);
    add_picture(1 << 20);
    std::string long_path = dir.path(name);
    ASSERT_EQ(::rename(path.c_str(), long_path.c_str()), 0);
    ASSERT_EQ(::link(long_path.c_str(), path.c_str()), 0);  // several links: in place, journaled
    int r = -1;
    asf_tag_editor_t *ed = asf_tag_editor_open(long_path.c_str(), &r);
    ASSERT_NE(ed, nullptr) << r;
    std::string lyrics(400000, 'l');
    asf_tag_t t = text_tag("WM/Lyrics", lyrics.c_str());
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    EXPECT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK) << asf_tag_editor_error(ed);
    asf_tag_editor_close(ed);
    EXPECT_EQ(tag_value(testing_io::read_file(long_path), "WM/Lyrics"), std::string(400000, 'l'));
    ::unlink(long_path.c_str());
}

// A descriptor whose file another program replaced (a new file renamed over
// its name) or removed: the commit refuses, nothing is lost silently.
TEST_F(CommitTest, DescriptorOfAReplacedOrRemovedFileIsRefused) {
    for (bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "renamed over" : "unlinked");
        testing_io::write_file(path, original);
        int own = ::open(path.c_str(), O_RDWR);
        int r = -1;
        asf_tag_editor_t *ed = asf_tag_editor_open_fd(own, journal.c_str(), &r);
        ASSERT_NE(ed, nullptr);
        if (replaced) {
            std::string fresh = dir.path("fresh.asf");
            testing_io::write_file(fresh, original);
            ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(::unlink(path.c_str()), 0);
        }
        asf_tag_t t = text_tag("Title", "Lost?");
        ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
        EXPECT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_BUSY);
        EXPECT_NE(std::string(asf_tag_editor_error(ed)).find("removed or replaced"), std::string::npos)
            << asf_tag_editor_error(ed);
        asf_tag_editor_close(ed);
        ::close(own);
    }
}

// The editor's lock is taken on a description of the commit's own: a lock
// the caller holds on its descriptor is still held after the commit.
TEST_F(CommitTest, CallersOwnLockOnItsDescriptorStays) {
    fd = ::open(path.c_str(), O_RDWR);
    ASSERT_EQ(::flock(fd, LOCK_SH), 0);
    int r = -1;
    asf_tag_editor_t *ed = asf_tag_editor_open_fd(fd, journal.c_str(), &r);
    ASSERT_NE(ed, nullptr);
    asf_tag_t t = text_tag("Title", "Locked");
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK) << asf_tag_editor_error(ed);
    asf_tag_editor_close(ed);
    int other = ::open(path.c_str(), O_RDONLY);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);  // still held by the caller
    ::close(other);
}

// A small file system that fills up: the moving edit, the journal and the
// lengthening of a hard-linked file each fail with nothing written.
TEST_F(CommitTest, FullDiskLeavesTheFileAsItWas) {
    std::string mnt = dir.path("mnt");
    ASSERT_EQ(::mkdir(mnt.c_str(), 0700), 0);
    if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=600k") != 0) {
        const std::string why = std::strerror(errno);
        ::rmdir(mnt.c_str());
        GTEST_SKIP() << "cannot mount a tmpfs here: " << why;
    }
    std::string small = mnt + "/file.asf";
    std::string other = mnt + "/other.asf";
    // A tag edit by path (a new file) and through a second name (in place),
    // and the header object editor's edit through a file stream (its
    // journal holds a copy of what moves: a little more than the room left).
    enum class Edit { kMoving, kLinked, kHeaderObject };
    for (Edit edit : {Edit::kMoving, Edit::kLinked, Edit::kHeaderObject}) {
        const bool linked = edit == Edit::kLinked;
        SCOPED_TRACE(edit == Edit::kMoving ? "moving" : linked ? "hard link" : "header object");
        testing_io::write_file(small, original);
        if (linked) { ASSERT_EQ(::link(small.c_str(), other.c_str()), 0); }
        // Most of the rest taken.
        std::string filler = mnt + "/filler";
        int f = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char> block(4096, 1);
        off_t filled = 0;
        for (ssize_t n; (n = ::write(f, block.data(), block.size())) > 0;) filled += n;
        ::close(f);
        const off_t room = edit == Edit::kHeaderObject ? 100000 : 200000;
        ASSERT_EQ(::truncate(filler.c_str(), filled > room ? filled - room : 0), 0);
        std::string why;
        if (edit == Edit::kHeaderObject) {
            xmedia_io_t *io = asf_file_io_open(small.c_str(), O_RDWR);
            ASSERT_NE(io, nullptr);
            Bytes body(5000, 0);
            asfkit::EditReport report;
            asfkit::clear_report(&report);
            asfkit::EditCall call;
            call.report = &report;
            EXPECT_EQ(asfkit::set_header_object(io, ASF_Codec_List_Object, body.data(), 5000, call), ASF_EDIT_IO_FAILED);
            asf_file_io_close(io);
            why = report.text;
        } else {
            int r = -1;
            asf_tag_editor_t *ed = asf_tag_editor_open(small.c_str(), &r);
            ASSERT_NE(ed, nullptr);
            std::string big(300000, 'f');
            asf_tag_t t = text_tag("WM/Lyrics", big.c_str());
            ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
            EXPECT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_IO_FAILED);
            why = asf_tag_editor_error(ed);
            asf_tag_editor_close(ed);
        }
        EXPECT_NE(why.find("No space left on device"), std::string::npos) << why;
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
        int r = commit_with(ed, sweep_value(false), nullptr);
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

namespace {

// The repair's in-place path: fields of the header patched, an index
// appended; the inode, the links and (asked for) the modification time
// kept; each step failed once or from then on leaves the old file or the
// new one, as the result says.
TEST_F(CommitTest, PatchesAndAnAppendedTailInPlace) {
    link_other();
    int64_t header = header_size(original);
    Bytes field(8, 0x11), span(600, 0x22), tail(5000, 0x33);
    const asfkit::FilePatch patches[] = {
        {40, field.data(), 8},
        {header - 700, span.data(), 600},
        {static_cast<int64_t>(original.size()), tail.data(), 5000},
    };
    Bytes expected = original;
    std::memcpy(expected.data() + 40, field.data(), 8);
    std::memcpy(expected.data() + header - 700, span.data(), 600);
    expected.insert(expected.end(), tail.begin(), tail.end());
    struct timespec old_times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
    auto commit = [&](const asfkit::EditHooks *hooks, asfkit::EditReport *report) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
        struct stat read_as;
        ASSERT_EQ(::stat(path.c_str(), &read_as), 0);
        asfkit::PatchCommit patch{path.c_str(), -1, nullptr, &read_as, patches, 3,
                                  static_cast<int64_t>(expected.size()), true};
        asfkit::EditCall call;
        call.hooks = hooks;
        call.report = report;
        result = asfkit::commit_patches(patch, call);
    };
    asfkit::EditReport report{};
    StepHook counting{0, false};
    asfkit::EditHooks count_hooks{on_step, &counting, 0, on_writing};
    commit(&count_hooks, &report);
    ASSERT_EQ(result, asfkit::CommitResult::kOk) << report.text;
    EXPECT_EQ(now(), expected);
    EXPECT_EQ(testing_io::read_file(dir.path("other.asf")), expected);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000);
    EXPECT_EQ(st.st_nlink, 2u);
    long steps = counting.seen;
    for (bool lasting : {false, true}) {
        for (long n = 1; n <= steps; ++n) {
            SCOPED_TRACE(std::string(lasting ? "from " : "at ") + "step " + std::to_string(n));
            testing_io::write_file(path, original);
            StepHook fail{n, false, lasting};
            asfkit::EditHooks hooks{on_step, &fail, 0, on_writing};
            commit(&hooks, &report);
            Bytes file = now();
            if (result == asfkit::CommitResult::kIoFailed) {
                EXPECT_EQ(file, original) << report.text;
            } else {
                ASSERT_EQ(result, asfkit::CommitResult::kNotSynced) << report.text;
                EXPECT_TRUE(file == expected || marked(file)) << report.text;
            }
            EXPECT_EQ(asf_tag_recover(path.c_str()), ASF_TAGS_OK);
            file = now();
            EXPECT_TRUE(file == original || file == expected);
            EXPECT_EQ(names_in(dir.dir()), (std::vector<std::string>{"file.asf", "other.asf"}));
        }
    }
}

}  // namespace

namespace {

// A reader (the library's file stream) holds the file while an in-place
// move would shift its bytes: the move waits its time and says "in use",
// nothing written; a rename commit does not wait (the reader keeps the old
// file); once the reader closes, the move goes.
TEST_F(CommitTest, ReaderHeldFileIsNotMovedUnderIt) {
    // The library's file streams by path and over a descriptor the caller
    // keeps hold the readers' lock alike.
    struct Opener {
        const char *what;
        bool by_descriptor;
    };
    const Opener openers[] = {{"asf_file_io_open", false}, {"asf_fd_io_open", true}};
    add_picture(1 << 20);
    Bytes start = original;
    std::string lyrics(400000, 'r');
    asf_tag_t t = text_tag("WM/Lyrics", lyrics.c_str());
    for (const Opener &o : openers) {
        SCOPED_TRACE(o.what);
        testing_io::write_file(path, start);
        ::unlink(dir.path("other.asf").c_str());
        int caller_fd = o.by_descriptor ? ::open(path.c_str(), O_RDONLY) : -1;
        xmedia_io_t *reader = o.by_descriptor ? asf_fd_io_open(caller_fd, 0) : asf_file_io_open(path.c_str(), 0);
        ASSERT_NE(reader, nullptr);
        link_other();
        asf_tag_editor_t *ed = open_editor(Via::kPath);
        ASSERT_NE(ed, nullptr);
        ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
        EXPECT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_BUSY);
        EXPECT_NE(std::string(asf_tag_editor_error(ed)).find("is in use"), std::string::npos) << asf_tag_editor_error(ed);
        EXPECT_EQ(now(), start);
        // By path with one name: a new file renamed over it, the reader unaffected.
        ::unlink(dir.path("other.asf").c_str());
        asf_tag_editor_close(ed);
        ed = open_editor(Via::kPath);
        ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
        EXPECT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK) << asf_tag_editor_error(ed);
        asf_tag_editor_close(ed);
        uint8_t head[16];
        ASSERT_EQ(xmedia_io_seek(reader, 0, SEEK_SET), 0);
        EXPECT_EQ(xmedia_io_read(reader, head, 16), 16);
        EXPECT_EQ(std::memcmp(head, start.data(), 16), 0);
        if (o.by_descriptor) asf_fd_io_close(reader);
        else asf_file_io_close(reader);
        // Closed: the in-place move goes, and the caller's descriptor, still
        // open, keeps no lock of the stream's.
        testing_io::write_file(path, start);
        link_other();
        ed = open_editor(Via::kPath);
        ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
        EXPECT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK) << asf_tag_editor_error(ed);
        asf_tag_editor_close(ed);
        EXPECT_EQ(tag_value(now(), "WM/Lyrics"), lyrics);
        if (caller_fd >= 0) ::close(caller_fd);
    }
}

// A reader that comes while an in-place write holds the readers' byte (the
// file about to be marked, or moving) is refused at its open, by path and
// over a descriptor, rather than reading the old header and then the
// moving data.
TEST_F(CommitTest, ReaderOpenDuringAnInPlaceRewriteIsRefused) {
    int writer = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 1;
    range.l_len = 1;
    ASSERT_EQ(::fcntl(writer, F_OFD_SETLK, &range), 0);
    int fd = ::open(path.c_str(), O_RDONLY);
    errno = 0;
    EXPECT_EQ(asf_file_io_open(path.c_str(), 0), nullptr);
    EXPECT_EQ(errno, EBUSY);
    errno = 0;
    EXPECT_EQ(asf_fd_io_open(fd, 0), nullptr);
    EXPECT_EQ(errno, EBUSY);
    errno = 0;
    EXPECT_EQ(asf_fd_io_open_range(fd, 0, -1, 0), nullptr);
    EXPECT_EQ(errno, EBUSY);
    ::close(writer);
    xmedia_io_t *io = asf_fd_io_open(fd, 0);
    EXPECT_NE(io, nullptr);
    asf_fd_io_close(io);
    ::close(fd);
}

}  // namespace
