// The commit module: the journaled in-place rewrite (descriptors, hard
// links, large headers) and its recovery after a kill at every step, the
// lock between editors, what a moving edit keeps (extended attributes,
// owner and set-id bits), a file that grows during the edit, the general
// entry for a whole new file.
#include <asfkit/asfkit.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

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

Bytes behind_header(const Bytes &file) { return Bytes(file.begin() + header_size(file), file.end()); }

// name = value of every text tag of the file's header.
std::string tag_value(const Bytes &file, const char *name) {
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    std::string out = "(none)";
    int i = asf_tag_find(ctx, name, 0);
    if (i >= 0 && asf_tag_at(ctx, i)->text != nullptr) out = asf_tag_at(ctx, i)->text;
    if (asf_tag_count(ctx) < 0) out = "(unreadable)";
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
    return out;
}

class CommitTest : public ::testing::Test {
protected:
    void SetUp() override {
        original = testing_io::read_file(testing_io::corpus_path("ff_wmv2_wmav2.asf"));
        path = dir.path("file.asf");
        journal = dir.path("journal");
        testing_io::write_file(path, original);
    }
    Bytes now() const { return testing_io::read_file(path); }
    // Only the file itself is left in the directory.
    void expect_alone() const { EXPECT_EQ(names_in(dir.dir()), std::vector<std::string>{"file.asf"}); }

    testing_io::TempDir dir;
    std::string path, journal;
    Bytes original;
};

// A value too large for the padding, through a descriptor: the whole region
// behind the header moves in place, the inode stays, and the media bytes
// are those of the original.
TEST_F(CommitTest, DescriptorEditMovesTheRestInPlace) {
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat before;
    ASSERT_EQ(::fstat(fd, &before), 0);
    int r = -1;
    asf_tag_editor_t *ed = asf_tag_editor_open_fd(fd, journal.c_str(), &r);
    ASSERT_NE(ed, nullptr) << r;
    std::string big(300000, 'x');
    asf_tag_t t = text_tag("WM/Lyrics", big.c_str());
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK) << asf_tag_editor_error(ed);
    asf_tag_editor_close(ed);
    struct stat after;
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ::close(fd);
    Bytes file = now();
    EXPECT_EQ(behind_header(file), behind_header(original));
    EXPECT_EQ(tag_value(file, "WM/Lyrics"), big);
    expect_alone();
}

TEST_F(CommitTest, HardLinkedFileKeepsItsInodeAndEveryName) {
    std::string other = dir.path("other.asf");
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    int r = -1;
    asf_tag_editor_t *ed = asf_tag_editor_open(path.c_str(), &r);
    ASSERT_NE(ed, nullptr);
    std::string big(200000, 'y');
    asf_tag_t t = text_tag("WM/Lyrics", big.c_str());
    ASSERT_EQ(asf_tag_editor_set(ed, &t), ASF_TAGS_OK);
    ASSERT_EQ(asf_tag_editor_commit(ed, nullptr, nullptr), ASF_TAGS_OK) << asf_tag_editor_error(ed);
    asf_tag_editor_close(ed);
    Bytes via_other = testing_io::read_file(other);
    EXPECT_EQ(via_other, now());
    EXPECT_EQ(tag_value(via_other, "WM/Lyrics"), big);
    EXPECT_EQ(behind_header(via_other), behind_header(original));
    ::unlink(other.c_str());
    expect_alone();
}

}  // namespace
