// Extended Stream Properties Object: a stream's Maximum Object Size and its
// payload extension systems; stream names are skipped; the rest of the
// object (an embedded Stream Properties Object, say) is walked.
#include "asf/stream_table.h"
#include "asf/guids.h"
#include "asf/header/header_facts.h"
#include "asf/header/header_walk.h"

namespace asfkit {

namespace {

// Smallest records: a stream name is 4 bytes plus its text, an extension
// system 22 bytes plus its info. A count that cannot fit even so fails the
// object before any loop runs on it.
constexpr int64_t kMinStreamNameRecord = 4;
constexpr int64_t kMinExtensionSystemRecord = 22;

// The row of a known payload extension system, 0 for any other GUID.
uint8_t extension_system_row(const asf_guid_t &g) {
    for (int row = ASF_Payload_Extension_System_Timecode; row <= ASF_Payload_Extension_System_Encryption_Sample_ID;
         ++row)
        if (guid_is(g, row)) return static_cast<uint8_t>(row);
    return 0;
}

// Counts are unsigned 16-bit; one the object could not give counts as 0.
int read_count(ObjectReader &object) {
    int n = object.le16();
    return n < 0 ? 0 : n;
}

// Where this object's systems go: the named stream's slot, a pending record
// until that stream is created, or nowhere for a number no stream can have.
bool settle_target(HeaderWalk &walk, int number, int max_object_size, SystemsTarget *target) {
    int pos = 0;
    if (asf_stream_t *st = stream_by_number(walk.ctx, number, &pos)) {
        st->has_ext_props = 1;
        st->max_object_size = max_object_size;
        *target = slot_target(walk.ctx, pos);
        return true;
    }
    if (number < 0 || number > kMaxStreamNumber) {
        *target = SystemsTarget();
        return true;
    }
    PendingSystems *p = walk.pending.record(number, max_object_size);
    if (p == nullptr) {
        walk.out_of_memory = true;
        return false;
    }
    *target = pending_target(p);
    return true;
}

bool skip_stream_names(ObjectReader &object, int count) {
    if (!object.take(static_cast<int64_t>(count) * kMinStreamNameRecord)) return false;
    for (int i = 0; i < count && !object.overrun(); ++i) {
        object.le16();  // Language ID Index
        int length = object.le16();
        object.skip(length < 0 ? 0 : length);
    }
    return !object.overrun();
}

bool read_extension_systems(ObjectReader &object, int count, const SystemsTarget &target) {
    if (!object.take(static_cast<int64_t>(count) * kMinExtensionSystemRecord)) return false;
    for (int i = 0; i < count && !object.overrun(); ++i) {
        asf_guid_t id;
        object.guid(&id);
        int data_size = object.le16();  // 0xFFFF, variable size, keeps its low byte: 255
        uint32_t info_length = object.le32();
        if (object.overrun()) break;
        record_system(target, i, extension_system_row(id), static_cast<uint8_t>(data_size & 0xFF));
        object.skip(info_length);
    }
    return !object.overrun();
}

}  // namespace

void read_extended_stream_properties(HeaderWalk &walk, ObjectReader &object, int depth) {
    object.le64();  // Start Time
    object.le64();  // End Time
    uint32_t data_bitrate = object.le32();
    for (int i = 0; i < 5; ++i) object.le32();  // buffer size and fullness, the alternate ones
    int max_object_size = static_cast<int>(object.le32());
    object.le32();  // Flags
    int number = object.le16();
    int language_index = object.le16();  // Stream Language ID Index
    int64_t frame_duration = object.le64();  // Average Time Per Frame
    int name_count = read_count(object);
    int system_count = read_count(object);
    if (object.overrun()) return;
    const ExtendedStreamFacts facts = {data_bitrate, frame_duration, static_cast<uint16_t>(language_index)};
    if (!record_extended_stream_facts(walk.ctx, number, facts)) {
        walk.out_of_memory = true;
        return;
    }

    SystemsTarget target;
    if (!settle_target(walk, number, max_object_size, &target)) return;
    if (!skip_stream_names(object, name_count)) return;
    if (!read_extension_systems(object, system_count, target)) return;
    // An embedded Stream Properties Object creates its stream only now,
    // after the systems above were settled for it.
    asf_read_header_objects(walk, object, object.remaining(), depth + 1);
}

}  // namespace asfkit
