// The header's layout: the reader's parse and the context-less walk of the
// tag model and the editor list the same objects, and tell a complete
// header from one whose walk ended early.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <vector>

#include "asf/header/header_layout.h"
#include "asf/header/header_walk.h"
#include "support/asf_writer.h"
#include "support/header_objects.h"

using namespace fixture;

namespace {

// Runs the same in-memory files through walk_header_layout, which needs only a stream, and through
// parse_header, which needs a context, then compares the two layouts. Each listed object is
// reduced to a Span so that whole lists compare with one ==, in order and field by field. A table
// gives the expected counts and completeness for intact and damaged headers, and a last test cuts
// the file short inside the header.
struct Span {
    int row;
    int64_t start, size;
    bool in_extension;
    bool operator==(const Span &o) const {
        return row == o.row && start == o.start && size == o.size && in_extension == o.in_extension;
    }
};

std::vector<Span> spans(const asfkit::HeaderLayout &l) {
    std::vector<Span> out;
    for (const asfkit::ObjectSpan &s : l.objects) out.push_back({s.row, s.start, s.size, s.in_extension});
    return out;
}

Bytes fp() {
    FileProps p;
    p.max_packet_size = 3200;
    return file_properties(p);
}

// Appends a Data Object with one 3200-byte packet, the maximum packet size that fp() declares.
Bytes with_data(const Bytes &header) { return cat({header, data_object({Bytes(3200, 0)}, 1)}); }

TEST(HeaderLayout, TheParseAndTheContextlessWalkListTheSameObjects) {
    const Bytes padding = object(ASF_Padding_Object, Bytes(10, 0));
    // Just a GUID and a size field, 24 bytes in all, so the declared size of 10 does not even
    // cover them.
    const Bytes tiny = cat({guid_bytes(ASF_Padding_Object), Bytes{10, 0, 0, 0, 0, 0, 0, 0}});  // size 10 < 24
    ExtStreamProps esp;  // with a Stream Properties Object in its tail
    esp.number = 2;
    esp.tail = audio_stream(2);
    const Bytes ext_with_stream = header_extension({ext_stream_props(esp), padding});
    struct Case {
        const char *what;
        Bytes file;
        int parsed;       // the reader's result
        // Can be false although the parse returns 0: the malformed extension child costs the
        // layout its completeness, yet the padding behind the extension is still listed.
        bool complete;    // the layout's
        // Extension children count here too: file properties, audio stream, extension, stream
        // properties and padding make 5, of which 2 are inside.
        size_t objects;   // listed
        size_t in_extension;
    } cases[] = {
        {"plain header", with_data(header_object({fp(), audio_stream(1), padding})), 0, true, 3, 0},
        {"extension children listed, stream tails not",
         with_data(header_object({fp(), audio_stream(1), ext_with_stream})), 0, true, 5, 2},
        {"a malformed extension child ends the inner walk",
         with_data(header_object({fp(), audio_stream(1), header_extension({padding, tiny}), padding})), 0, false, 5,
         1},
        {"an object past the header ends the walk",
         with_data(header_object({fp(), object(ASF_Padding_Object, Bytes(10, 0), 4000)})), 1, false, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testing_io::MemoryIo plain(c.file);
        asfkit::HeaderLayout walked;
        ASSERT_EQ(asfkit::walk_header_layout(plain.io(), walked), asfkit::DecodeStatus::kOk);
        EXPECT_EQ(walked.complete, c.complete);
        // Every file here has a Data Object behind its header, so false means the walk ended
        // early, not that the object is absent.
        EXPECT_EQ(walked.data_object_follows, c.complete);
        EXPECT_EQ(walked.objects.size(), c.objects);
        size_t inside = 0;
        for (const asfkit::ObjectSpan &s : walked.objects) inside += s.in_extension ? 1 : 0;
        EXPECT_EQ(inside, c.in_extension);

        // A second stream over the same bytes, so the parse does not depend on where the walk left
        // the first.
        testing_io::MemoryIo mem(c.file);
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        ASSERT_NE(ctx, nullptr);
        asf_set_diagnostics(ctx, nullptr, nullptr);
        asfkit::HeaderLayout parsed;
        int64_t data_size = 0;
        EXPECT_EQ(asfkit::parse_header(ctx, &data_size, &parsed), c.parsed);
        // Compared after a failed parse as well: the object read before the failure must still be
        // listed.
        EXPECT_EQ(spans(parsed), spans(walked));
        EXPECT_EQ(parsed.extension, walked.extension);
        if (c.parsed == 0) {
            EXPECT_EQ(parsed.complete, c.complete);
        }
        asf_destroy(ctx);
    }
}

TEST(HeaderLayout, AHeaderLongerThanTheFileListsNothing) {
    Bytes file = header_object({fp(), audio_stream(1)});
    // The header keeps its declared size and now ends 8 bytes past the file. Even the File
    // Properties, still whole, must not be listed, while the status stays kOk.
    file.resize(file.size() - 8);
    testing_io::MemoryIo mem(file);
    asfkit::HeaderLayout layout;
    ASSERT_EQ(asfkit::walk_header_layout(mem.io(), layout), asfkit::DecodeStatus::kOk);
    EXPECT_TRUE(layout.objects.empty());
    EXPECT_FALSE(layout.complete);
}

}  // namespace
