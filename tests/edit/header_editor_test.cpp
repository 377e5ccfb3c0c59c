// Header object editor: reading a child's body, replacing it at equal, larger
// and smaller lengths, the walk's refusals, failing transfers at every point
// of a move, and the library's streams (read-only streams, the length kept
// after a shrink, real
// files edited through each).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asfkit/asf.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "asf/edit/edit_report.h"
#include "asf/edit/header_editor.h"
#include "asf/edit/journal.h"
#include "support/asf_writer.h"
#include "support/backends.h"
#include "support/corpus_report.h"
#include "support/memory_io.h"
#include "xmedia/sys_io.h"

using fixture::Bytes;
using fixture::Writer;
using testing_io::MemoryIo;

namespace {

constexpr int kWanted = ASF_Padding_Object;
constexpr int64_t kFilePropsSize = 104;
// The edited object stands right behind the File Properties Object.
constexpr int64_t kWantedPos = 30 + kFilePropsSize;

Bytes pattern(size_t n, int seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 31 + static_cast<size_t>(seed)) & 0xFF);
    return b;
}

int64_t le64_at(const Bytes &b, int64_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[static_cast<size_t>(at + i)];
    return static_cast<int64_t>(v);
}

void put_le64(Bytes &b, int64_t at, int64_t value) {
    for (int i = 0; i < 8; ++i) b[static_cast<size_t>(at + i)] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// Header {File Properties, the edited object with a body of body_len bytes},
// then `tail` bytes: a Data Object full of patterned packet bytes (tail >= 50),
// or nothing at all (tail 0).
Bytes make_file(int body_len, int64_t tail) {
    Bytes file = fixture::header_object({fixture::file_properties({}), fixture::object(kWanted, pattern(body_len, 1))});
    if (tail > 0) {
        Bytes data = fixture::data_object({pattern(static_cast<size_t>(tail - 50), 5)}, 1);
        file.insert(file.end(), data.begin(), data.end());
    }
    return file;
}

// What the file must hold after the body of the object at pos (Object Size
// size) became `body`: independent of the editor's block arithmetic. A file
// that is not shortened keeps its former last bytes.
Bytes edited(const Bytes &before, int64_t pos, int64_t size, const Bytes &body, bool shortened) {
    Bytes out(before.begin(), before.begin() + pos + 16);
    out.resize(out.size() + 8);
    put_le64(out, pos + 16, static_cast<int64_t>(body.size()) + 24);
    out.insert(out.end(), body.begin(), body.end());
    out.insert(out.end(), before.begin() + pos + size, before.end());
    int64_t delta = static_cast<int64_t>(body.size()) - (size - 24);
    put_le64(out, 16, le64_at(before, 16) + delta);
    if (!shortened && out.size() < before.size()) out.insert(out.end(), before.end() - (before.size() - out.size()), before.end());
    return out;
}

Bytes edited_wanted(const Bytes &before, int old_len, const Bytes &body, bool shortened) {
    return edited(before, kWantedPos, old_len + 24, body, shortened);
}

int set_object(xmedia_io_t *io, int row, const Bytes &body) {
    asf_context_t *ctx = asf_create(io, nullptr);
    int r = asf_set_header_object(ctx, row, body.data(), static_cast<int>(body.size()));
    asf_destroy(ctx);
    return r;
}

// Returns the body, or "absent" as a flag; *len is left alone when absent.
struct Got {
    bool found;
    Bytes body;
    int len;
};
Got get_object(xmedia_io_t *io, int row) {
    asf_context_t *ctx = asf_create(io, nullptr);
    int len = -12345;
    auto *p = static_cast<uint8_t *>(asf_get_header_object(ctx, row, &len));
    asf_destroy(ctx);
    Got g{p != nullptr, {}, len};
    if (p != nullptr) g.body.assign(p, p + len);
    std::free(p);
    return g;
}

constexpr int64_t kBlock = asfkit::kEditorMoveBlock;

int64_t blocks_of(int64_t tail) { return (tail + kBlock - 1) / kBlock; }

TEST(HeaderEditorSet, ReplacesTheBodyAndShiftsTheTail) {
    struct Case {
        const char *name;
        int old_len;
        int new_len;
        int64_t tail;
    };
    const int64_t million_tail = 1000000 - (kWantedPos + 124);
    const Case cases[] = {
        {"equal length in a 1,000,000-byte file", 100, 100, million_tail},
        {"100 -> 150 in a 1,000,000-byte file", 100, 150, million_tail},
        {"100 -> 40 in a 1,000,000-byte file", 100, 40, million_tail},
        {"grow, object at the end of the file", 100, 150, 0},
        {"shrink, object at the end of the file", 100, 40, 0},
        {"grow, shortest Data Object behind", 100, 101, 50},
        {"grow, tail of one block", 100, 150, kBlock},
        {"grow, tail of one block and a byte", 100, 150, kBlock + 1},
        {"shrink, tail of one block", 100, 40, kBlock},
        {"shrink, tail of one block and a byte", 100, 40, kBlock + 1},
        {"shrink, tail of two whole blocks", 100, 40, 2 * kBlock},
        {"grow by more than a block", 10, kBlock + 3000, kBlock + 2500},
        {"shrink by more than a block", kBlock + 3000, 10, kBlock + 2500},
        {"to an empty body", 100, 0, 1500},
        {"from an empty body", 0, 70, 1500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes before = make_file(c.old_len, c.tail);
        Bytes body = pattern(static_cast<size_t>(c.new_len), 9);
        MemoryIo m(before);
        ASSERT_EQ(set_object(m.io(), kWanted, body), ASF_EDIT_OK);
        EXPECT_EQ(m.bytes(), edited_wanted(before, c.old_len, body, false));
        int64_t delta = c.new_len - c.old_len;
        EXPECT_EQ(le64_at(m.bytes(), kWantedPos + 16), c.new_len + 24);
        EXPECT_EQ(le64_at(m.bytes(), 16), le64_at(before, 16) + delta);
        EXPECT_EQ(static_cast<int64_t>(m.bytes().size()), static_cast<int64_t>(before.size()) + (delta > 0 ? delta : 0));
        // Equal length writes the body alone; a resize one write per block,
        // then the object's size, the body (when not empty) and the header's size.
        int64_t writes = delta == 0 ? 1 : blocks_of(c.tail) + 2 + (c.new_len > 0 ? 1 : 0);
        EXPECT_EQ(m.writes, writes);
    }
}

TEST(HeaderEditorSet, AMillionByteFileGrowsAndShrinksAsDescribed) {
    const int64_t tail = 1000000 - (kWantedPos + 124);
    const Bytes before = make_file(100, tail);
    ASSERT_EQ(before.size(), 1000000u);
    const int64_t h = le64_at(before, 16);
    const int64_t end = kWantedPos + 124;

    MemoryIo grown(before);
    ASSERT_EQ(set_object(grown.io(), kWanted, pattern(150, 3)), ASF_EDIT_OK);
    EXPECT_EQ(grown.bytes().size(), 1000050u);
    EXPECT_EQ(le64_at(grown.bytes(), kWantedPos + 16), 174);
    EXPECT_EQ(le64_at(grown.bytes(), 16), h + 50);
    EXPECT_TRUE(std::equal(before.begin() + end, before.end(), grown.bytes().begin() + end + 50));

    MemoryIo shrunk(before);
    ASSERT_EQ(set_object(shrunk.io(), kWanted, pattern(40, 3)), ASF_EDIT_OK);
    EXPECT_EQ(shrunk.bytes().size(), 1000000u);  // not a POSIX stream: keeps its length
    EXPECT_EQ(le64_at(shrunk.bytes(), kWantedPos + 16), 64);
    EXPECT_EQ(le64_at(shrunk.bytes(), 16), h - 60);
    EXPECT_TRUE(std::equal(before.begin() + end, before.end(), shrunk.bytes().begin() + end - 60));
    EXPECT_TRUE(std::equal(before.end() - 60, before.end(), shrunk.bytes().end() - 60));
}

TEST(HeaderEditorSet, OnlyTheFirstChildWithTheGuidIsReplaced) {
    Bytes before = fixture::header_object(
        {fixture::file_properties({}), fixture::object(kWanted, pattern(20, 1)), fixture::object(kWanted, pattern(20, 2))});
    MemoryIo m(before);
    Bytes body = pattern(33, 4);
    ASSERT_EQ(set_object(m.io(), kWanted, body), ASF_EDIT_OK);
    EXPECT_EQ(m.bytes(), edited_wanted(before, 20, body, false));
}

// Files and calls the editor must refuse or find nothing in; none of them
// may write a byte.
TEST(HeaderEditorSet, RefusalsAndAbsentObjectsWriteNothing) {
    const Bytes ok = make_file(100, 200);
    Bytes cut_in_child_header(ok.begin(), ok.begin() + kWantedPos + 10);
    Bytes cut_in_body(ok.begin(), ok.begin() + kWantedPos + 60);
    const Bytes inner_metadata = fixture::header_object(
        {fixture::file_properties({}),
         fixture::object(ASF_Header_Extension_Object,
                         Writer().zeros(16).u16(6).u32(34).bytes(fixture::object(ASF_Metadata_Object, pattern(10, 1))))});
    // The walk reaches the header's last child, which the file cuts short:
    // nothing lies behind it to find. Cut inside an earlier one, the
    // children behind it cannot be walked.
    const Bytes marker_last = fixture::header_object(
        {fixture::file_properties({}), fixture::object(kWanted, pattern(100, 1)), fixture::object(ASF_Marker_Object, pattern(300, 2))});
    const Bytes cut_in_last_child(marker_last.begin(), marker_last.end() - 100);
    const Bytes marker_first = fixture::header_object(
        {fixture::file_properties({}), fixture::object(ASF_Marker_Object, pattern(300, 2)), fixture::object(kWanted, pattern(100, 1))});
    const Bytes cut_before_last(marker_first.begin(), marker_first.begin() + kWantedPos + 200);
    auto before_wanted = [](const Bytes &bad) {
        return fixture::header_object({fixture::file_properties({}), bad, fixture::object(kWanted, pattern(100, 1))});
    };
    const Bytes body = pattern(150, 2);
    struct Case {
        const char *name;
        Bytes file;
        int row;
        const void *data;
        int len;
        int result;
        bool body_readable;  // the refusal is of the call, not of the file
    };
    const Case cases[] = {
        {"a row that no child carries", ok, ASF_Marker_Object, body.data(), 150, ASF_EDIT_OK, false},
        {"a row out of the table", ok, 66, body.data(), 150, ASF_EDIT_OK, false},
        {"an object inside the Header Extension", inner_metadata, ASF_Metadata_Object, body.data(), 150, ASF_EDIT_OK, false},
        {"a child of size 20 before the wanted one", before_wanted(fixture::object(ASF_Marker_Object, {}, 20)), kWanted,
         body.data(), 150, ASF_EDIT_MALFORMED, false},
        {"a child larger than the rest of the header", before_wanted(fixture::object(ASF_Marker_Object, {}, 100000)),
         kWanted, body.data(), 150, ASF_EDIT_MALFORMED, false},
        {"a file cut inside a child's header", cut_in_child_header, kWanted, body.data(), 150, ASF_EDIT_MALFORMED, false},
        {"a file cut inside the wanted body", cut_in_body, kWanted, body.data(), 150, ASF_EDIT_MALFORMED, false},
        {"a file shorter than the Header Object's fields", Bytes(ok.begin(), ok.begin() + 20), kWanted, body.data(), 150,
         ASF_EDIT_MALFORMED, false},
        {"a file cut inside the header's last child, another row asked for", cut_in_last_child, ASF_Codec_List_Object,
         body.data(), 150, ASF_EDIT_OK, false},
        {"a file cut inside a child that is not the last", cut_before_last, ASF_Codec_List_Object, body.data(), 150,
         ASF_EDIT_MALFORMED, false},
        {"a negative length", ok, kWanted, body.data(), -1, ASF_EDIT_MALFORMED, true},
        {"an Object Size beyond 31 bits", ok, kWanted, body.data(), INT_MAX - 23, ASF_EDIT_MALFORMED, true},
        {"no data for a non-empty body", ok, kWanted, nullptr, 10, ASF_EDIT_MALFORMED, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryIo m(c.file);
        asf_context_t *ctx = asf_create(m.io(), nullptr);
        EXPECT_EQ(asf_set_header_object(ctx, c.row, c.data, c.len), c.result);
        asf_destroy(ctx);
        EXPECT_EQ(m.writes, 0);
        EXPECT_EQ(m.bytes(), c.file);
        Got g = get_object(m.io(), c.row);
        EXPECT_EQ(g.found, c.body_readable);
        EXPECT_EQ(g.len, c.body_readable ? 100 : -12345);
    }
}

TEST(HeaderEditorGet, ReturnsACopyOfTheBody) {
    const Bytes cd_body = Writer().u16(12).u16(0).u16(0).u16(0).u16(0).utf16("Title").done();
    const Bytes file = fixture::header_object({fixture::file_properties({}),
                                               fixture::object(ASF_Content_Description_Object, cd_body),
                                               fixture::object(kWanted, {})});
    MemoryIo m(file);
    Got cd = get_object(m.io(), ASF_Content_Description_Object);
    ASSERT_TRUE(cd.found);
    EXPECT_EQ(cd.len, static_cast<int>(cd_body.size()));
    EXPECT_EQ(cd.body, cd_body);
    Got empty = get_object(m.io(), kWanted);
    ASSERT_TRUE(empty.found);
    EXPECT_EQ(empty.len, 0);
    EXPECT_EQ(m.writes, 0);
}

// Only the direct children are walked, and the walk ends at the child
// found: what lies inside the Header Extension, behind the child, or in the
// Header Object's own id does not keep it from being read and replaced.
TEST(HeaderEditorGet, TheWalkReachesTheDirectChildrenUpToTheOneFound) {
    const Bytes wanted = fixture::object(kWanted, pattern(100, 1));
    // An extension whose one inner object claims more than the extension holds.
    const Bytes bad_extension = fixture::object(
        ASF_Header_Extension_Object,
        Writer().zeros(16).u16(6).u32(24).bytes(fixture::object(ASF_Metadata_Object, {}, 5000)).done());
    Bytes other_id = fixture::header_object({fixture::file_properties({}), wanted});
    std::fill(other_id.begin(), other_id.begin() + 16, 0x5A);
    struct Case {
        const char *name;
        Bytes file;
    };
    const Case cases[] = {
        {"behind an extension with a malformed inner object",
         fixture::header_object({fixture::file_properties({}), bad_extension, wanted})},
        {"before a child of size 20", fixture::header_object({fixture::file_properties({}), wanted,
                                                              fixture::object(ASF_Marker_Object, {}, 20)})},
        {"a Header Object of another id", other_id},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryIo m(c.file);
        Got g = get_object(m.io(), kWanted);
        ASSERT_TRUE(g.found);
        EXPECT_EQ(g.body, pattern(100, 1));
        const Bytes body = pattern(120, 3);
        ASSERT_EQ(set_object(m.io(), kWanted, body), ASF_EDIT_OK);
        Got again = get_object(m.io(), kWanted);
        EXPECT_EQ(again.body, body);
    }
}

struct Move {
    const char *name;
    int old_len;
    int new_len;
    int64_t tail;
};
// Small files: the sweeps below run each edit once per backend call.
const Move kMoves[] = {
    {"grow over three blocks", 100, 150, 2 * kBlock + 52},
    {"shrink over three blocks", 100, 40, 2 * kBlock + 52},
    {"equal length", 100, 100, 2 * kBlock + 52},
    {"shrink with a one-byte last block", 100, 40, kBlock + 1},
};

struct Fault {
    long n;
    bool short_instead;
    bool only_kind;
    testing_io::Op kind;
};

struct Outcome {
    int result;
    Bytes after;
    int calls;
};

Outcome edit_with(const Move &mv, const Fault &f) {
    MemoryIo m(make_file(mv.old_len, mv.tail));
    m.fail_call = f.n;
    m.short_instead = f.short_instead;
    m.only_kind = f.only_kind;
    m.kind = f.kind;
    int r = set_object(m.io(), kWanted, pattern(static_cast<size_t>(mv.new_len), 9));
    return {r, m.bytes(), m.calls()};
}

// Every read and every write of an edit that fails makes the edit fail: none
// of them can go unnoticed. One that moves only half of its bytes is taken up
// again where it stopped, and the edit ends exactly as without it.
TEST(HeaderEditorFaults, EveryFailedReadOrWriteIsReportedAndShortOnesResumed) {
    for (const Move &mv : kMoves) {
        MemoryIo clean(make_file(mv.old_len, mv.tail));
        ASSERT_EQ(set_object(clean.io(), kWanted, pattern(static_cast<size_t>(mv.new_len), 9)), ASF_EDIT_OK);
        const Bytes expected = clean.bytes();
        for (testing_io::Op kind : {testing_io::Op::Read, testing_io::Op::Write}) {
            int count = kind == testing_io::Op::Read ? clean.reads : clean.writes;
            for (bool half : {false, true}) {
                for (long n = 1; n <= count; ++n) {
                    SCOPED_TRACE(std::string(mv.name) + (kind == testing_io::Op::Read ? " read " : " write ") +
                                 std::to_string(n) + (half ? " short" : " failing"));
                    Outcome o = edit_with(mv, {n, half, true, kind});
                    if (half && o.result == ASF_EDIT_IO_FAILED) {
                        // Half of a one-byte block is nothing, which ends it.
                        EXPECT_EQ(mv.tail % kBlock, 1);
                    } else if (half) {
                        EXPECT_EQ(o.result, ASF_EDIT_OK);
                        EXPECT_TRUE(o.after == expected);
                    } else {
                        EXPECT_EQ(o.result, ASF_EDIT_IO_FAILED);
                    }
                }
            }
        }
    }
}

// A fault at any backend call, seeks included: either the edit reports the
// failure, or the fault was harmless and the file is exactly as edited (a
// failing position query before a seek changes nothing). A fault before the
// first write leaves the file as it was.
TEST(HeaderEditorFaults, AFaultAtAnyCallFailsTheEditOrChangesNothingOfIt) {
    for (const Move &mv : kMoves) {
        const Bytes before = make_file(mv.old_len, mv.tail);
        const Bytes body = pattern(static_cast<size_t>(mv.new_len), 9);
        const Bytes expected = edited_wanted(before, mv.old_len, body, false);
        const Outcome clean = edit_with(mv, {0, false, false, testing_io::Op::Read});
        ASSERT_EQ(clean.result, ASF_EDIT_OK);
        // The editor stops at a failed write, so the calls made up to the
        // first write failing number that write's position.
        const int first_write = edit_with(mv, {1, false, true, testing_io::Op::Write}).calls;
        for (bool half : {false, true}) {
            int reported = 0;
            for (long n = 1; n <= clean.calls; ++n) {
                SCOPED_TRACE(std::string(mv.name) + " call " + std::to_string(n) + (half ? " short" : " failing"));
                Outcome o = edit_with(mv, {n, half, false, testing_io::Op::Read});
                if (o.result == ASF_EDIT_OK) {
                    EXPECT_EQ(o.after, expected);
                    continue;
                }
                ++reported;
                EXPECT_EQ(o.result, ASF_EDIT_IO_FAILED);
                if (n < first_write || (n == first_write && !half)) {
                    EXPECT_EQ(o.after, before);
                }
            }
            if (!half) {
                EXPECT_GT(reported, clean.calls / 2);
            }
        }
    }
}

TEST(HeaderEditorFaults, AStreamThatCannotSeekIsLeftUntouched) {
    const Bytes before = make_file(100, 300);
    MemoryIo m(before);
    m.no_seek = true;
    m.refresh();
    EXPECT_EQ(set_object(m.io(), kWanted, pattern(150, 2)), ASF_EDIT_IO_FAILED);
    EXPECT_FALSE(get_object(m.io(), kWanted).found);
    EXPECT_EQ(m.calls(), 0);
    EXPECT_EQ(m.bytes(), before);
}

// Edits through each of the library's streams: after a shrink the file
// keeps its length and its last bytes, as through any stream; a stream
// opened read-only (the memory stream always is) reports the failure and
// leaves the file as it was.
class StreamEdit : public ::testing::TestWithParam<testing_io::Backend> {
protected:
    testing_io::TempDir dir;
    std::string path = dir.path("edit.asf");

    int edit(const Bytes &file, bool writable, const Bytes &body) {
        testing_io::write_file(path, file);
        testing_io::Stream s(GetParam(), path, writable);
        EXPECT_NE(s.io(), nullptr);
        if (s.io() == nullptr) return -1;
        return set_object(s.io(), kWanted, body);
    }
};

class FileEdit : public StreamEdit {};

TEST_P(FileEdit, AShrinkKeepsTheFileLengthAndAGrowthLengthensIt) {
    for (const Move &mv : kMoves) {
        SCOPED_TRACE(mv.name);
        const Bytes before = make_file(mv.old_len, mv.tail);
        const Bytes body = pattern(static_cast<size_t>(mv.new_len), 9);
        ASSERT_EQ(edit(before, true, body), ASF_EDIT_OK);
        Bytes after = testing_io::read_file(path);
        const int64_t grown = mv.new_len > mv.old_len ? mv.new_len - mv.old_len : 0;
        EXPECT_EQ(static_cast<int64_t>(after.size()), static_cast<int64_t>(before.size()) + grown);
        EXPECT_EQ(after, edited_wanted(before, mv.old_len, body, false));
    }
}

// Writers started together on one file through their own streams: each
// either replaces the body (and the others' edits then come before or
// after it whole), or fails having written nothing, or cannot open its
// stream while another rewrites the file (EBUSY); the file ends as one of
// the replacements made it.
TEST_P(FileEdit, WritersAtOnceEndWithOneWholeEdit) {
    const Bytes before = make_file(100, 2 * kBlock + 52);
    testing_io::write_file(path, before);
    constexpr int kWriters = 4;
    // Bodies of one length: the first edit made grows the file, the later ones
    // replace the body alone, so the file ends as the last made it.
    auto body_of = [](int i) { return pattern(150, 20 + i); };
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kWriters; ++i) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(gate[1]);
            char go;
            (void)::read(gate[0], &go, 1);
            testing_io::Stream s(GetParam(), path, true);
            if (s.io() == nullptr) _exit(errno == EBUSY ? 101 : 100);
            _exit(set_object(s.io(), kWanted, body_of(i)));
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
    const Bytes after = testing_io::read_file(path);
    bool one_of_them = false;
    for (int i = 0; i < kWriters; ++i) {
        const int r = results[static_cast<size_t>(i)];
        EXPECT_TRUE(r == ASF_EDIT_OK || r == ASF_EDIT_IO_FAILED || r == 101) << "writer " << i << ": " << r;
        if (r == ASF_EDIT_OK && after == edited_wanted(before, 100, body_of(i), false)) one_of_them = true;
    }
    EXPECT_TRUE(one_of_them) << "the file is none of the edits reported made";
}

INSTANTIATE_TEST_SUITE_P(Backends, FileEdit, ::testing::ValuesIn(testing_io::file_backends()),
                         testing_io::BackendName());

TEST_P(StreamEdit, AReadOnlyStreamReportsTheFailureAndKeepsTheFile) {
    for (const Move &mv : kMoves) {
        SCOPED_TRACE(mv.name);
        const Bytes before = make_file(mv.old_len, mv.tail);
        EXPECT_EQ(edit(before, false, pattern(static_cast<size_t>(mv.new_len), 9)), ASF_EDIT_IO_FAILED);
        EXPECT_EQ(testing_io::read_file(path), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, StreamEdit, ::testing::ValuesIn(testing_io::all_backends()),
                         testing_io::BackendName());

// The real files: a copy of each corpus file that has a Content Description
// gets new strings, longer, then shorter, then of equal length. Each time the
// header parses with the new strings, its streams are unchanged, every
// offset moved by the change of size, and the data demuxes to exactly the
// packets of the original.
struct Packet {
    int stream;
    int64_t pts;
    int key;
    Bytes data;
    bool operator==(const Packet &o) const {
        return stream == o.stream && pts == o.pts && key == o.key && data == o.data;
    }
};

struct Demuxed {
    int header = -1;
    std::vector<std::string> streams;
    int64_t data_offset = 0;
    int64_t index_offset = 0;
    std::vector<Bytes> meta;  // raw title, author, copyright, description
    std::vector<Packet> packets;
    int64_t length = 0;
};

Bytes raw_meta(void *(*get)(asf_context_t *, int *), asf_context_t *ctx) {
    int len = 0;
    auto *p = static_cast<const uint8_t *>(get(ctx, &len));
    return p != nullptr && len > 0 ? Bytes(p, p + len) : Bytes();
}

Demuxed demux(testing_io::Backend backend, const std::string &path) {
    Demuxed d;
    testing_io::Stream stream(backend, path);
    xmedia_io_t *io = stream.io();
    if (io == nullptr) return d;
    d.length = xmedia_io_length(io);
    asf_context_t *ctx = asf_create(io, asf_utf16le_to_utf8);
    d.header = asf_parseheader(ctx);
    if (d.header == 0) {
        d.streams = corpus_report::stream_lines(ctx);
        d.data_offset = asf_dataobject_offset(ctx);
        d.index_offset = asf_indexobject_offset(ctx);
        for (auto get : {asf_meta_title, asf_meta_author, asf_meta_copyright, asf_meta_description})
            d.meta.push_back(raw_meta(get, ctx));
        for (int calls = 0; calls < 1000000; ++calls) {
            xmedia_packet_t *pkt = nullptr;
            int r = asf_parse(ctx, &pkt);
            if (pkt != nullptr) {
                int size = 0;
                uint8_t *data = asf_packet_data(pkt, &size);
                d.packets.push_back({asf_stream_id(asf_stream_from_packet(pkt)), asf_packet_pts(pkt, ctx),
                                     asf_packet_has_key(pkt), Bytes(data, data + size)});
                asf_packet_unref(pkt);
            }
            if (r == 1) break;
        }
    }
    asf_destroy(ctx);
    return d;
}

struct Strings {
    std::string title, author, copyright, description;
};

Bytes utf16(const std::string &ascii) { return ascii.empty() ? Bytes() : Writer().utf16(ascii).done(); }

Bytes content_description(const Strings &s) {
    Bytes t = utf16(s.title), a = utf16(s.author), c = utf16(s.copyright), d = utf16(s.description);
    Writer w;
    w.u16(static_cast<uint32_t>(t.size())).u16(static_cast<uint32_t>(a.size()));
    w.u16(static_cast<uint32_t>(c.size())).u16(static_cast<uint32_t>(d.size())).u16(0);
    return w.bytes(t).bytes(a).bytes(c).bytes(d).done();
}

class HeaderEditorCorpus : public ::testing::TestWithParam<testing_io::Backend> {};

TEST_P(HeaderEditorCorpus, NewStringsKeepTheFileDemuxingTheSame) {
    const testing_io::Backend backend = GetParam();
    const Strings edits[] = {
        {"A title long enough to grow the object", "An author", "(c) 2026 the editors", "A description as well"},
        {"T", "", "", ""},
        {"U", "", "", ""},
    };
    testing_io::TempDir dir;
    int edited_files = 0;
    for (const std::string &name : testing_io::corpus_media_files()) {
        SCOPED_TRACE(name);
        const std::string path = dir.path(name);
        testing_io::write_file(path, testing_io::read_file(testing_io::corpus_path(name)));
        MemoryIo probe(testing_io::read_file(path));
        Got old_cd = get_object(probe.io(), ASF_Content_Description_Object);
        if (!old_cd.found) continue;
        ++edited_files;
        const Demuxed original = demux(backend, path);
        ASSERT_EQ(original.header, 0);
        ASSERT_FALSE(original.packets.empty());
        int64_t shift = 0, grown = 0;
        int previous_len = old_cd.len;
        for (const Strings &s : edits) {
            const Bytes body = content_description(s);
            {
                testing_io::Stream edited(backend, path, true);
                ASSERT_NE(edited.io(), nullptr);
                ASSERT_EQ(set_object(edited.io(), ASF_Content_Description_Object, body), ASF_EDIT_OK);
            }
            const int64_t delta = static_cast<int64_t>(body.size()) - previous_len;
            shift += delta;
            if (delta > 0) grown += delta;  // a shrink keeps the length
            previous_len = static_cast<int>(body.size());

            const Demuxed now = demux(backend, path);
            ASSERT_EQ(now.header, 0) << s.title;
            EXPECT_EQ(now.length, original.length + grown);
            EXPECT_EQ(now.data_offset, original.data_offset + shift);
            EXPECT_EQ(now.index_offset, original.index_offset + shift);
            EXPECT_EQ(now.streams, original.streams);
            EXPECT_EQ(now.meta, (std::vector<Bytes>{utf16(s.title), utf16(s.author), utf16(s.copyright),
                                                    utf16(s.description)}));
            EXPECT_TRUE(now.packets == original.packets) << s.title << ": " << now.packets.size() << " packets, "
                                                         << original.packets.size() << " before";
        }
        EXPECT_NE(shift, 0);
    }
    EXPECT_GE(edited_files, 2);
}

INSTANTIATE_TEST_SUITE_P(Backends, HeaderEditorCorpus, ::testing::ValuesIn(testing_io::file_backends()),
                         testing_io::BackendName());

}  // namespace
