// The tag reader over an arbitrary file: every attribute and picture record
// touched through its extents, the pictures checked to lie inside their
// attribute's value, then the header parse on the same context. Then the
// tag editor on a copy of the file: edits chosen by the input's last bytes,
// a commit, and the result read back (the edits there, the bytes behind
// the header unchanged). Last, the recovery of an interrupted commit: a
// journal made from the input (whole, or with a byte changed, for this
// file or another, with or without a block record) beside a copy, which
// recovery may only leave as it was or give the journal's header and the
// rest moved behind it, never writing past the length the journal names.
#include <asfkit/asf_tags.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "asf/edit/checksum.h"
#include "asf/edit/journal.h"
#include "fuzz_support.h"

namespace {

// One directory per fuzzing process for the edited copies, removed at exit.
std::string g_scratch;

void remove_scratch() {
    ::unlink((g_scratch + "/f.asf").c_str());
    ::unlink((g_scratch + "/.f.asf.asfkit-journal").c_str());
    ::rmdir(g_scratch.c_str());
}

const std::string &scratch_dir() {
    if (g_scratch.empty()) {
        // Memory-backed where there is one: every commit syncs its file.
        const char *tmp = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr ? tmp : "/tmp") + "/asfkit-tags-fuzz-XXXXXX";
        if (mkdtemp(&tmpl[0]) == nullptr) fuzz::fail("mkdtemp failed");
        g_scratch = tmpl;
        std::atexit(remove_scratch);
    }
    return g_scratch;
}

fuzz::Bytes read_back(const std::string &path) {
    fuzz::Bytes out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

uint64_t header_size_of(const fuzz::Bytes &b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[16 + static_cast<size_t>(i)];
    return v;
}

void edit_copy(const uint8_t *data, size_t size, bool parsed_before) {
    std::string path = scratch_dir() + "/f.asf";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fuzz::fail("cannot write the scratch file");
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    int r = -1;
    asf_tag_editor_t *ed = asf_tag_editor_open(path.c_str(), &r);
    if (ed == nullptr) {
        // BUSY: an input that starts with the mark of an interrupted edit.
        fuzz::check(r >= ASF_TAGS_CANNOT_OPEN && r <= ASF_TAGS_BUSY, "editor open result out of range");
        return;
    }
    fuzz::Knobs knobs(data, size);
    uint8_t choice = knobs.byte();
    std::string title(knobs.byte() % 64 + 1, 't');
    asf_tag_t t = {};
    t.name = "Title";
    t.type = ASF_TAG_UNICODE;
    t.text = title.c_str();
    // The title set either way: keeping other languages' values, or
    // replacing every value of the name.
    int set = (choice & 128) ? asf_tag_editor_replace_all(ed, &t) : asf_tag_editor_set(ed, &t);
    fuzz::check(set == ASF_TAGS_OK, "setting a title failed");
    if (choice & 1) {
        asf_tag_t n = {};
        n.name = "Num";
        n.type = ASF_TAG_BOOL + choice % 4;
        n.number = knobs.u32();
        n.stream = (choice >> 2) & 3;
        n.language = (choice & 16) ? "en-us" : nullptr;
        fuzz::check(asf_tag_editor_add(ed, &n) == ASF_TAGS_OK, "adding a number failed");
    }
    if (choice & 2) {
        static const uint8_t kImage[300] = {0x89, 'P', 'N', 'G'};
        asf_picture_t p = {3, "image/png", "d", kImage, (choice & 32) ? 300u : 4u, 0};
        fuzz::check(asf_tag_editor_add_picture(ed, &p) == ASF_TAGS_OK, "adding a picture failed");
    }
    if ((choice & 64) && asf_tag_editor_count(ed) > 1) {
        const asf_tag_t *first = asf_tag_editor_at(ed, 0);
        std::string name = first->name;
        if (name != "Title") asf_tag_editor_remove(ed, name.c_str(), -1, nullptr);
    }
    // One more meaning (not the title) set through every name it is stored
    // under, or removed with every copy; or a new cover.
    uint8_t by_meaning = knobs.byte();
    int meaning = ASF_MEANING_ARTIST + by_meaning % (ASF_MEANING_COPYRIGHT - ASF_MEANING_ARTIST + 1);
    asf_tag_t value = {};
    value.type = ASF_TAG_UNICODE;
    value.text = "m";
    if (by_meaning & 16) {
        fuzz::check(asf_tag_editor_set_meaning(ed, meaning, &value) == ASF_TAGS_OK, "setting a meaning failed");
    } else if (by_meaning & 32) {
        fuzz::check(asf_tag_editor_remove_meaning(ed, meaning, nullptr) == ASF_TAGS_OK, "removing a meaning failed");
    } else if (by_meaning & 64) {
        static const uint8_t kCover[8] = {0xFF, 0xD8, 0xFF};
        asf_picture_t p = {3, "image/jpeg", "", kCover, sizeof kCover, 0};
        fuzz::check(asf_tag_editor_set_cover(ed, &p) == ASF_TAGS_OK, "setting the cover failed");
    }
    r = asf_tag_editor_commit(ed, nullptr, nullptr);
    asf_tag_editor_close(ed);
    fuzz::check(r == ASF_TAGS_OK || r == ASF_TAGS_INVALID || r == ASF_TAGS_NO_MEMORY, "commit failed");
    fuzz::Bytes after = read_back(path);
    if (r != ASF_TAGS_OK) {
        fuzz::check(after == fuzz::Bytes(data, data + size), "a failed commit changed the file");
        return;
    }
    // The bytes behind the header are those of the input.
    uint64_t old_header = header_size_of(fuzz::Bytes(data, data + size));
    uint64_t new_header = header_size_of(after);
    fuzz::check(new_header <= after.size() && after.size() - new_header == size - old_header &&
                    std::memcmp(after.data() + new_header, data + old_header, size - old_header) == 0,
                "the edit moved or changed bytes behind the header");
    fuzz::MemoryIo mem(after);
    asf_context_t *ctx = asf_create(mem.io(), nullptr);
    int i = asf_tag_find(ctx, "Title", 0);
    fuzz::check(i >= 0 && asf_tag_at(ctx, i)->text == title, "the title did not read back");
    // A meaning set: every whole-file value under its names is the new one
    // (the count from 0 gone); removed: none is left; what a reader shows
    // follows.
    if (by_meaning & 48) {
        const asf_tag_meaning_t *m = asf_tag_meaning(meaning);
        for (int k = 0; k < asf_tag_count(ctx); ++k) {
            const asf_tag_t *t = asf_tag_peek(ctx, k);
            bool named = m->zero_based != nullptr && std::strcmp(t->name, m->zero_based) == 0;
            for (const char *const *n = m->names; *n != nullptr; ++n) named = named || std::strcmp(t->name, *n) == 0;
            if (!named || t->stream != 0) continue;
            fuzz::check((by_meaning & 16) && t->text != nullptr && std::strcmp(t->text, "m") == 0 &&
                            std::strcmp(t->name, m->zero_based != nullptr ? m->zero_based : "") != 0,
                        "a copy of the meaning keeps another value");
        }
        int shown = asf_tag_find_meaning(ctx, meaning);
        fuzz::check((by_meaning & 16) ? shown >= 0 && std::strcmp(asf_tag_peek(ctx, shown)->name, m->names[0]) == 0
                                      : shown < 0,
                    "the value shown is not the meaning's edit");
    } else if (by_meaning & 64) {
        int cover = asf_picture_cover(ctx);
        fuzz::check(cover >= 0 && asf_picture_peek(ctx, cover)->size == 8, "the cover set does not read back");
        for (int k = 0; k < asf_picture_count(ctx); ++k)
            fuzz::check(k == cover || asf_picture_peek(ctx, k)->picture_type != 3, "two front covers after a set");
    }
    int64_t data_size = 0;
    int parsed = asf_parseheader_only(ctx, &data_size);
    fuzz::check(!parsed_before || parsed == 0, "the edited header does not parse");
    asf_destroy(ctx);
}

void write_whole(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fuzz::fail("cannot write the scratch file");
    if (size != 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

// A journal and a mark as an interrupted in-place edit leaves them, made
// from the input and then mutated (a byte changed, the journal torn, the
// mark naming another number): recovery applies exactly the edit they name
// or leaves file and journal as they are.
void recover_from_journal(const uint8_t *data, size_t size) {
    if (size < 8) return;
    std::string path = scratch_dir() + "/f.asf";
    std::string journal = scratch_dir() + "/f.journal";
    // The file: the input, at least a sector, its header size field (which
    // a plan checks against) set from the knobs.
    fuzz::Knobs knobs(data + size / 2, size - size / 2);
    uint8_t choice = knobs.byte();
    fuzz::Bytes file(data, data + size);
    if (file.size() < 4096) file.resize(4096 + knobs.u32() % 4096, data[0]);
    int64_t length = static_cast<int64_t>(file.size());
    int64_t header = 512 + static_cast<int64_t>(knobs.u32() % static_cast<uint32_t>(length - 512));
    for (int i = 0; i < 8; ++i) file[16 + i] = static_cast<uint8_t>(static_cast<uint64_t>(header) >> (8 * i));
    write_whole(path, file.data(), file.size());
    ::unlink(journal.c_str());
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) fuzz::fail("cannot open the scratch file");
    struct stat st;
    if (::fstat(fd, &st) != 0) fuzz::fail("cannot stat the scratch file");
    // The plan: a span of the header, or a longer header with the rest moved.
    bool moving = (choice & 1) != 0;
    fuzz::Bytes fresh;
    asfkit::FilePatch patch{};
    asfkit::InPlacePlan plan;
    plan.old_length = length;
    if (moving) {
        int64_t shift = 1 + static_cast<int64_t>(knobs.u32() % 8192);
        fresh.resize(static_cast<size_t>(header + shift));
        plan.new_length = length + shift;
        plan.move_from = header;
        plan.shift = shift;
        patch.at = 0;
    } else {
        int64_t at = static_cast<int64_t>(knobs.u32() % static_cast<uint32_t>(header));
        fresh.resize(static_cast<size_t>(1 + knobs.u32() % static_cast<uint32_t>(header - at)));
        plan.new_length = length;
        patch.at = at;
    }
    for (size_t i = 0; i < fresh.size(); ++i) fresh[i] = data[(i * 7 + 3) % size];
    patch.bytes = fresh.data();
    patch.size = static_cast<int64_t>(fresh.size());
    plan.patches = &patch;
    plan.count = 1;
    int64_t block = 1 + static_cast<int64_t>(knobs.u32() % static_cast<uint32_t>(plan.shift > 0 ? plan.shift : 1));
    asfkit::ByteBuf image;
    if (!asfkit::journal_image(fd, st, 99, plan, block, image)) {
        ::close(fd);
        return;
    }
    // What the edit makes.
    fuzz::Bytes expected = file;
    if (moving) {
        expected.assign(fresh.begin(), fresh.end());
        expected.insert(expected.end(), file.begin() + header, file.end());
    } else {
        std::memcpy(expected.data() + patch.at, fresh.data(), fresh.size());
    }
    fuzz::Bytes bytes(image.data(), image.data() + image.size());
    bool damaged = false;
    if (choice & 2) {
        bytes[knobs.u32() % bytes.size()] ^= static_cast<uint8_t>(1 + knobs.byte() % 255);
        damaged = true;
    }
    if (choice & 4) {
        bytes.resize(knobs.u32() % bytes.size());  // torn
        damaged = true;
    }
    write_whole(journal, bytes.data(), bytes.size());
    ::chmod(journal.c_str(), 0600);
    uint8_t mark[512];
    uint32_t named = asfkit::crc32_update(0, image.data(), 512);
    if (choice & 8) {
        named ^= 1;  // a mark that names another journal
        damaged = true;
    }
    if (!asfkit::mark_image(st, 99, named, journal.c_str(), 0, 0, mark)) fuzz::fail("no mark");
    if (::pwrite(fd, mark, 512, 0) != 512) fuzz::fail("cannot write the mark");
    ::close(fd);
    fuzz::Bytes marked = read_back(path);
    asf_tag_recovery_t found;
    int r = asf_tag_recover_report(path.c_str(), &found);
    fuzz::check(r == ASF_TAGS_OK || r == ASF_TAGS_BUSY || r == ASF_TAGS_NO_MEMORY, "recovery failed");
    fuzz::Bytes after = read_back(path);
    if (found.outcome == ASF_TAG_RECOVERY_APPLIED) {
        fuzz::check(!damaged, "a damaged journal was applied");
        fuzz::check(after == expected, "recovery made another file than the edit names");
        fuzz::check(::access(journal.c_str(), F_OK) != 0, "the journal outlived its recovery");
    } else {
        fuzz::check(after == marked, "a journal that was not applied changed the file");
        fuzz::check(::access(journal.c_str(), F_OK) == 0, "a journal that was not applied was removed");
        fuzz::check(damaged || r == ASF_TAGS_NO_MEMORY, "a whole journal was not applied");
    }
    ::unlink(journal.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin_input();
    fuzz::MemoryIo mem(fuzz::Bytes(data, data + size));
    asf_context_t *ctx = asf_create(mem.io(), fuzz::convert);
    fuzz::check(ctx != nullptr, "asf_create failed");
    int n = asf_tag_count(ctx);
    fuzz::check(n >= 0, "tags of a memory stream not read");
    // Pictures and records first without their bytes, as `info` reads them.
    // Each image read in blocks first, as `cover -o` writes it.
    std::vector<fuzz::Bytes> blocks_read;
    for (int i = 0; i < asf_picture_count(ctx); ++i) {
        const asf_picture_t *p = asf_picture_peek(ctx, i);
        fuzz::check(p != nullptr && p->tag >= 0 && p->tag < n && p->size <= size, "picture record wrong");
        fuzz::Bytes image;
        uint8_t block[97];
        for (int64_t got; (got = asf_picture_read(ctx, i, static_cast<int64_t>(image.size()), block, sizeof block)) > 0;)
            image.insert(image.end(), block, block + got);
        blocks_read.push_back(image);
    }
    for (int i = 0; i < n; ++i) {
        const asf_tag_t *peeked = asf_tag_peek(ctx, i);
        const asf_tag_t *t = asf_tag_at(ctx, i);
        fuzz::check(t != nullptr && t == peeked && t->name != nullptr, "tag record missing");
        fuzz::touch(t->name, static_cast<int64_t>(std::strlen(t->name)) + 1);
        fuzz::check((t->type == ASF_TAG_UNICODE) == (t->text != nullptr), "text only for unicode values");
        if (t->text != nullptr) fuzz::touch(t->text, static_cast<int64_t>(std::strlen(t->text)) + 1);
        fuzz::check(t->size <= size, "value larger than the input");
        fuzz::touch(t->data, t->size);
        if (t->language != nullptr) fuzz::touch(t->language, static_cast<int64_t>(std::strlen(t->language)) + 1);
        fuzz::check(asf_tag_find(ctx, t->name, 0) <= i, "find missed an earlier tag");
    }
    int pictures = asf_picture_count(ctx);
    for (int i = 0; i < pictures; ++i) {
        const asf_picture_t *p = asf_picture_at(ctx, i);
        const asf_tag_t *owner = asf_tag_at(ctx, p->tag);
        fuzz::check(owner != nullptr, "picture without its attribute");
        // An image of 0 bytes has no bytes to point at (data may be null).
        if (p->size != 0) {
            fuzz::check(p->data != nullptr && owner->data != nullptr && p->data >= owner->data &&
                            p->size <= owner->size &&
                            static_cast<uint32_t>(p->data - owner->data) <= owner->size - p->size,
                        "picture outside its value");
            fuzz::touch(p->data, p->size);
            fuzz::check(blocks_read[static_cast<size_t>(i)] == fuzz::Bytes(p->data, p->data + p->size),
                        "picture read in blocks differs");
        }
        fuzz::touch(p->mime, static_cast<int64_t>(std::strlen(p->mime)) + 1);
        fuzz::touch(p->description, static_cast<int64_t>(std::strlen(p->description)) + 1);
    }
    // The value shown for each meaning is a value of one of its names.
    for (int m = 0; m < ASF_MEANING_COUNT; ++m) {
        int at = asf_tag_find_meaning(ctx, m);
        if (at < 0) continue;
        fuzz::check(at < n, "a meaning's value out of range");
        const char *name = asf_tag_peek(ctx, at)->name;
        const asf_tag_meaning_t *meaning = asf_tag_meaning(m);
        bool named = meaning->zero_based != nullptr && std::strcmp(name, meaning->zero_based) == 0;
        for (const char *const *k = meaning->names; *k != nullptr; ++k) named = named || std::strcmp(name, *k) == 0;
        fuzz::check(named, "a meaning's value under another name");
    }
    int64_t data_size = 0;
    bool parsed = asf_parseheader_only(ctx, &data_size) == 0;
    fuzz::check(asf_tag_count(ctx) == n, "tags changed by the header parse");
    asf_destroy(ctx);
    edit_copy(data, size, parsed);
    recover_from_journal(data, size);
    return 0;
}
