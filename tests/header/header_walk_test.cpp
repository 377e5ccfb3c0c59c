// The header walk: object sizes, the File Properties and Header Extension
// readers, the Data Object header, mutex numbering, nesting and allocation.
#include <gtest/gtest.h>

#include <asfkit/asf.h>

#include <vector>

#include "support/asf_writer.h"
#include "support/header_objects.h"
#include "xmedia/alloc.h"

using namespace fixture;

namespace {

FileProps props(uint32_t flags = 2) {
    FileProps p;
    p.data_packets = 77;
    p.play_duration = 100000000;
    p.preroll = 3000;
    p.flags = flags;
    p.max_packet_size = 3200;
    return p;
}

Bytes unknown_object(size_t body) { return object_guid(guid_bytes("01020304-0506-0708-090A-0B0C0D0E0F10"), Bytes(body, 0)); }

TEST(HeaderWalk, HeaderThenDataObject) {
    Bytes header = header_object({file_properties(props()), audio_stream(1)});
    Parsed p(cat({header, data_object({Bytes(3200, 0)}, 5)}));
    ASSERT_EQ(p.result, 0);
    int64_t first_packet = static_cast<int64_t>(header.size()) + 50;
    EXPECT_EQ(asf_dataobject_offset(p.ctx), first_packet);
    EXPECT_EQ(p.mem.pos(), first_packet);
    EXPECT_EQ(p.data_size, 3250);
    EXPECT_EQ(p.ctx->data_size, 3250);
    EXPECT_EQ(p.ctx->total_packets, 5);
    EXPECT_EQ(p.ctx->packets_left, 77);  // the File Properties' count, not Total Data Packets
    EXPECT_EQ(asf_indexobject_offset(p.ctx), first_packet + 3200);
    EXPECT_EQ(p.ctx->data_packets_count, 77);
    EXPECT_EQ(p.ctx->play_duration, 100000000);
    EXPECT_EQ(asf_preroll(p.ctx), 3000);
    EXPECT_EQ(asf_duration(p.ctx), 7000);
    EXPECT_EQ(asf_max_packet_size(p.ctx), 3200);
    EXPECT_EQ(p.ctx->flags, 2u);
    EXPECT_EQ(asf_stream_count(p.ctx), 1);
}

TEST(HeaderWalk, HeaderOfThirtyBytesOrLessWalksNothing) {
    for (int64_t declared : {30, 29, 24, 0}) {
        SCOPED_TRACE(declared);
        Parsed p(cat({header_object({}, declared), data_object({}, 0)}));
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(asf_dataobject_offset(p.ctx), 80);
    }
}

TEST(HeaderWalk, ObjectSizeChecks) {
    Bytes fp = file_properties(props());
    struct Case {
        const char *what;
        Bytes header;
        int result;
    } cases[] = {
        {"child of size 23", header_object({fp, object(ASF_Padding_Object, {}, 23)}), 1},
        {"child one byte larger than what remains", header_object({fp, object(ASF_Padding_Object, Bytes(10, 0), 35)}, 30 + 104 + 34), 1},
        {"child with the top bit set", header_object({fp, Writer().guid(ASF_Padding_Object).u64(uint64_t{1} << 63)}), 1},
        {"1 leftover byte", header_object({fp, Bytes(1, 0)}), 1},
        {"23 leftover bytes", header_object({fp, Bytes(23, 0)}), 1},
        {"header ends inside its last child", header_object({fp, unknown_object(10)}, 30 + 104 + 20), 1},
        {"unknown object of 24 bytes", header_object({fp, unknown_object(0)}), 0},
        {"unknown object of 1000 bytes", header_object({fp, unknown_object(976)}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p(cat({c.header, data_object({}, 0)}));
        EXPECT_EQ(p.result, c.result);
        if (c.result != 0) {
            EXPECT_EQ(p.data_size, -7);  // not written when the parse failed first
        }
    }
}

TEST(HeaderWalk, UnknownObjectContentIsNotRead) {
    // The body holds a Stream Properties Object: skipped unread.
    Bytes inner = audio_stream(1);
    Bytes unknown = object_guid(guid_bytes("01020304-0506-0708-090A-0B0C0D0E0F10"), inner);
    Parsed p(header_file({unknown}));
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(asf_stream_count(p.ctx), 0);
}

TEST(HeaderWalk, FilePropertiesSize) {
    Bytes full = file_properties(props());
    struct Case {
        Bytes fp;
        int result;
    } cases[] = {
        {file_properties(props(), 6), 0},  // 110: the tail is skipped
        {object(ASF_File_Properties_Object, Bytes(full.begin() + 24, full.end() - 4)), 1},  // 100: the reader takes 104
    };
    for (const Case &c : cases) {
        Parsed p(header_file({c.fp, audio_stream(1)}));
        EXPECT_EQ(p.result, c.result) << c.fp.size();
        if (c.result == 0) {
            EXPECT_EQ(asf_max_packet_size(p.ctx), 3200);
        }
    }
}

TEST(HeaderWalk, BroadcastIsBitZeroOfTheFlags) {
    struct Case {
        uint32_t flags;
        int broadcast;
    } cases[] = {{3, 1}, {2, 0}, {1, 1}, {0xFFFFFFFEu, 0}};
    for (const Case &c : cases) {
        Parsed p(header_file({file_properties(props(c.flags))}));
        ASSERT_EQ(p.result, 0);
        EXPECT_EQ(asf_is_broadcast(p.ctx), c.broadcast) << c.flags;
        EXPECT_EQ(p.ctx->flags, c.flags);
    }
}

TEST(HeaderWalk, MaximumPacketSizeZeroIsStoredAsRead) {
    FileProps fp = props();
    fp.max_packet_size = 0;
    Parsed p(header_file({file_properties(fp)}));
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(asf_max_packet_size(p.ctx), 0);
}

TEST(HeaderWalk, DataObjectMustFollowTheHeader) {
    Bytes header = header_object({file_properties(props())});
    struct Case {
        const char *what;
        Bytes file;
    } cases[] = {
        {"object between header and data", cat({header, unknown_object(0), data_object({}, 0)})},
        {"no data object", header},
        {"header object in place of data", cat({header, header})},
    };
    for (const Case &c : cases) {
        Parsed p(c.file);
        EXPECT_EQ(p.result, 1) << c.what;
        EXPECT_EQ(p.data_size, -7) << c.what;
    }
}

TEST(HeaderWalk, HeaderExtensionDataSize) {
    // A Stream Bitrate Properties Object that announces more than it holds
    // fails wherever it is handled.
    // Stream Bitrate Properties Objects announcing more records than they
    // hold: 2 reach 6 bytes past their end, 9 reach 48.
    Bytes short_overread = stream_bitrate_properties({64000}, 2);
    Bytes long_overread = stream_bitrate_properties({64000}, 9);
    Bytes marker = protection_system_identifier();  // 46 bytes
    size_t marker_only = marker.size();
    struct Case {
        const char *what;
        Bytes extension;
        int result;
        int playready;
    } cases[] = {
        {"exact", header_extension({marker}), 0, 1},
        {"too large: the inner walk reads past the extension", header_extension({marker}, marker_only + 24), 1, 1},
        {"too small: the rest is skipped unread", header_extension({marker, long_overread}, static_cast<int64_t>(marker_only)), 0, 1},
        {"zero", header_extension({marker}, 0), 0, 0},
        {"malformed inner object: the rest is skipped", header_extension({object(ASF_Padding_Object, {}, 23), marker}), 0, 0},
        {"inner overread that stays inside the extension", header_extension({short_overread, marker}), 0, 0},
        {"inner overread that reaches past the extension", header_extension({long_overread, marker}), 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Parsed p(header_file({file_properties(props()), c.extension, audio_stream(1)}));
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(asf_has_playready(p.ctx), c.playready);
        if (c.result == 0) {
            EXPECT_EQ(asf_stream_count(p.ctx), 1);  // the walk went on behind it
        }
    }
}

TEST(HeaderWalk, InnerObjectReachingPastTheExtensionFailsTheParse) {
    // The inner run is larger than the extension, and its one object ends
    // beyond the extension's end: the walk would be carried past it.
    Bytes inner = object(ASF_Padding_Object, Bytes(8, 0), 24 + 8 + 40);
    Parsed p(header_file({header_extension({inner}, 72), audio_stream(1)}));
    EXPECT_EQ(p.result, 1);
}

TEST(HeaderWalk, MutexIndexInListOrder) {
    // Declared A1, V, A2, A3 (and a command stream between them).
    Parsed p(header_file({audio_stream(1), video_stream(2), command_stream(5, Bytes(4, 0)), audio_stream(3),
                          audio_stream(4)}));
    ASSERT_EQ(p.result, 0);
    struct Want {
        int id;
        int mutex;
    } want[] = {{4, 0}, {3, 1}, {5, 0}, {2, 0}, {1, 2}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(asf_stream_id(p.stream(i)), want[i].id);
        EXPECT_EQ(asf_stream_mutex_index(p.stream(i)), want[i].mutex) << want[i].id;
    }
}

// `levels` Header Extension Objects, each inside the one before, around a
// Protection System Identifier Object. Written outside in, so that a
// hundred thousand levels cost no more than their bytes.
Bytes nested_extensions(int levels) {
    Bytes marker = protection_system_identifier();
    Writer w;
    for (int i = 0; i < levels; ++i) {
        uint64_t data_size = static_cast<uint64_t>(levels - 1 - i) * 46 + marker.size();
        w.guid(ASF_Header_Extension_Object).u64(46 + data_size).guid(ASF_Reserved_1).u16(6).u32(static_cast<uint32_t>(data_size));
    }
    return w.bytes(marker);
}

// `levels` Extended Stream Properties Objects, each in the tail of the one
// before, around a Stream Properties Object.
Bytes nested_ext_stream_props(int levels) {
    Bytes inner = audio_stream(3);
    for (int i = 0; i < levels; ++i) {
        ExtStreamProps e;
        e.number = 3;
        e.tail = inner;
        inner = ext_stream_props(e);
    }
    return inner;
}

TEST(HeaderWalk, NestingIsBounded) {
    // The top-level walk is level 0; an object inside k extensions is at
    // level k, and levels beyond 16 are malformed inner objects.
    struct Case {
        int levels;
        int playready;
    } cases[] = {{1, 1}, {16, 1}, {17, 0}, {100000, 0}};  // unbounded, 100000 levels overflow the stack
    for (const Case &c : cases) {
        Parsed p(header_file({nested_extensions(c.levels), audio_stream(1)}));
        EXPECT_EQ(p.result, 0) << c.levels;
        EXPECT_EQ(asf_has_playready(p.ctx), c.playready) << c.levels;
        EXPECT_EQ(asf_stream_count(p.ctx), 1) << c.levels;
    }
    struct EspCase {
        int levels;
        int streams;
    } esp_cases[] = {{16, 1}, {17, 0}, {200, 0}};
    for (const EspCase &c : esp_cases) {
        Parsed p(header_file({nested_ext_stream_props(c.levels)}));
        EXPECT_EQ(p.result, 0) << c.levels;
        EXPECT_EQ(asf_stream_count(p.ctx), c.streams) << c.levels;
    }
}

TEST(HeaderWalk, HeaderLongerThanItsFile) {
    // Every size fits the declared header, none the file: the length that
    // cannot be there drives no allocation.
    StreamProps sp;
    sp.type_row = ASF_Command_Media;
    sp.type_specific = Bytes(16, 0);
    sp.type_specific_length = 0x7FFFFFF0;
    Bytes child = stream_properties(sp);
    Bytes big_child = cat({Bytes(child.begin(), child.begin() + 16), Writer().u64(uint64_t{1} << 40),
                           Bytes(child.begin() + 24, child.end())});
    Bytes file = header_object({big_child}, int64_t{1} << 41);
    testing_io::MemoryIo mem(file);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    asfkit::test_fail_allocation_at(0);  // counts from here
    int64_t size = 0;
    EXPECT_EQ(asf_parseheader_only(ctx, &size), 1);
    EXPECT_EQ(asfkit::test_allocation_count(), 0);
    asf_destroy(ctx);
}

TEST(HeaderWalk, TruncatedFilesFailWithoutHarm) {
    Bytes whole = header_file({file_properties(props()), spread_audio_stream(1, Spread()), video_stream(2),
                               header_extension({ext_stream_props(ExtStreamProps())}),
                               content_description(ContentDesc{Writer().utf16("T"), {}, {}, {}, {}, {}})});
    // Up to the Data Object's GUID: the rest of its header is not checked.
    for (size_t cut = 0; cut < whole.size() - 50 + 16; cut += 3) {
        Parsed p(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_EQ(p.result, 1) << cut;
    }
}

TEST(HeaderWalk, AllocationFailureAtEveryAllocation) {
    ExtStreamProps pending;  // names a stream declared later
    pending.number = 2;
    pending.max_object_size = 4000;
    Wave w;
    w.extra = Bytes(10, 1);
    Bitmap b;
    b.extra = Bytes(4, 2);
    ContentDesc cd{Writer().utf16("Title"), Writer().utf16("Author"), Writer().utf16("C"), Writer().utf16("D"), {}, {}};
    Bytes file = header_file({file_properties(props()), header_extension({ext_stream_props(pending)}),
                              audio_stream(1, w), video_stream(2, b), content_description(cd),
                              content_description(cd)});
    long total = 0;
    {
        testing_io::MemoryIo mem(file);
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        asfkit::test_fail_allocation_at(0);
        int64_t size = 0;
        ASSERT_EQ(asf_parseheader_only(ctx, &size), 0);
        total = asfkit::test_allocation_count();
        asf_destroy(ctx);
    }
    ASSERT_GE(total, 12);
    for (long n = 1; n <= total + 1; ++n) {
        testing_io::MemoryIo mem(file);
        asf_context_t *ctx = asf_create(mem.io(), nullptr);
        asfkit::test_fail_allocation_at(n);
        int64_t size = 0;
        EXPECT_EQ(asf_parseheader_only(ctx, &size), n <= total ? 1 : 0) << n;
        asfkit::test_fail_allocation_at(0);
        asf_destroy(ctx);  // releases what was made; the sanitizer build checks for leaks
    }
}

}  // namespace
