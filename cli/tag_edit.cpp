#include "tag_edit.h"

#include <asfkit/asfkit.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "args.h"
#include "diagnostics.h"
#include "exit_codes.h"
#include "tag_values.h"

namespace cli {

namespace {

int type_of(const std::string &name) {
    static const char *const kNames[] = {"unicode", "bytes", "bool", "dword", "qword", "word", "guid"};
    for (int i = 0; i < 7; ++i)
        if (name == kNames[i]) return i;
    return -1;
}

bool hex_digit(char c, int &v) {
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return false;
    return true;
}

bool parse_hex(const std::string &text, std::string &out) {
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi, lo;
        if (!hex_digit(text[i], hi) || !hex_digit(text[i + 1], lo)) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX} to the 16 bytes as stored.
bool parse_guid(const std::string &text, std::string &out) {
    std::string hex;
    for (char c : text)
        if (c != '{' && c != '}' && c != '-') hex += c;
    std::string b;
    if (hex.size() != 32 || !parse_hex(hex, b)) return false;
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i : order) out += b[static_cast<size_t>(i)];
    return true;
}

const char *mime_of(const std::string &image) {
    auto starts = [&image](const char *magic, size_t n) { return image.size() >= n && std::memcmp(image.data(), magic, n) == 0; };
    if (starts("\x89PNG", 4)) return "image/png";
    if (starts("\xFF\xD8", 2)) return "image/jpeg";
    if (starts("GIF8", 4)) return "image/gif";
    if (starts("BM", 2)) return "image/bmp";
    return "application/octet-stream";
}

bool read_whole(const std::string &path, std::string &out) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

const char *result_text(int result) {
    switch (result) {
    case ASF_TAGS_CANNOT_OPEN: return "cannot be opened";
    case ASF_TAGS_MALFORMED: return "its header or a tag object is damaged";
    case ASF_TAGS_INVALID: return "a value does not fit the format";
    case ASF_TAGS_NO_MEMORY: return "out of memory";
    default: return "writing failed";
    }
}

struct Progress {
    const char *name;
    bool shown = false;
};

// Moves of more than 256 MB show how far they are, on a terminal only.
void show_progress(void *user, int64_t done, int64_t total) {
    auto *p = static_cast<Progress *>(user);
    if (total < (256 << 20)) return;
    std::fprintf(stderr, "\rasfkit: '%s': rewriting %3d%%", p->name, static_cast<int>(done * 100 / total));
    p->shown = true;
    if (done == total) std::fputc('\n', stderr);
}

int apply(asf_tag_editor_t *ed, const TagEdit &e) {
    asf_tag_t tag = {};
    tag.name = e.name.c_str();
    tag.type = e.type;
    tag.text = e.text.c_str();
    tag.number = e.number;
    tag.data = reinterpret_cast<const uint8_t *>(e.bytes.data());
    tag.size = static_cast<uint32_t>(e.bytes.size());
    switch (e.kind) {
    case TagEdit::kSet: return asf_tag_editor_set(ed, &tag);
    case TagEdit::kRemove: return asf_tag_editor_remove(ed, e.name.c_str(), 0, nullptr);
    case TagEdit::kNoPictures: return asf_tag_editor_remove(ed, "WM/Picture", -1, nullptr);
    case TagEdit::kPicture: {
        asf_picture_t p = {e.picture_type, e.mime.c_str(), e.description.c_str(),
                           reinterpret_cast<const uint8_t *>(e.bytes.data()), static_cast<uint32_t>(e.bytes.size()), 0};
        return asf_tag_editor_add_picture(ed, &p);
    }
    case TagEdit::kSetEveryCopy:
    case TagEdit::kRemoveEveryCopy: {
        // Every attribute that holds this value in the file changes with it,
        // so that whichever one a player reads shows the edit.
        const WellKnownTag *known = well_known_by_key(e.name);
        if (known == nullptr) return ASF_TAGS_INVALID;
        for (size_t n = 0; n < known->names.size(); ++n) {
            const char *name = known->names[n];
            if (e.kind == TagEdit::kRemoveEveryCopy) {
                int r = asf_tag_editor_remove(ed, name, 0, nullptr);
                if (r != ASF_TAGS_OK) return r;
                continue;
            }
            asf_tag_t copy = tag;
            copy.name = name;
            copy.type = ASF_TAG_UNICODE;
            bool in_description = false;
            for (int i = 0; i < asf_tag_editor_count(ed); ++i) {
                const asf_tag_t *t = asf_tag_editor_at(ed, i);
                if (t == nullptr) return ASF_TAGS_NO_MEMORY;
                if (t->stream != 0 || std::strcmp(t->name, name) != 0) continue;
                in_description = in_description || t->object == ASF_TAG_IN_CONTENT_DESCRIPTION;
                int r = asf_tag_editor_replace_at(ed, i, &copy);
                if (r == ASF_TAGS_INVALID) {
                    // A copy its object cannot hold as text (a byte array
                    // under that name): it goes, the value is added below.
                    r = asf_tag_editor_remove(ed, name, 0, nullptr);
                    in_description = false;
                    i = -1;
                    if (r != ASF_TAGS_OK) return r;
                    continue;
                }
                if (r != ASF_TAGS_OK) return r;
            }
            // The first name is the Content Description's: the value is
            // always there, where every reader looks first.
            if (n == 0 && !in_description) {
                int r = asf_tag_editor_add(ed, &copy);
                if (r != ASF_TAGS_OK) return r;
            }
        }
        return ASF_TAGS_OK;
    }
    }
    return ASF_TAGS_INVALID;
}

}  // namespace

int parse_set(const std::string &arg, TagEdit &out) {
    out.kind = TagEdit::kSet;
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return fail(kExitUsage, "--set '%s': expected NAME=VALUE or NAME:TYPE=VALUE", arg.c_str());
    std::string name = arg.substr(0, eq);
    std::string value = arg.substr(eq + 1);
    out.type = ASF_TAG_UNICODE;
    size_t colon = name.rfind(':');
    if (colon != std::string::npos && type_of(name.substr(colon + 1)) >= 0) {
        out.type = type_of(name.substr(colon + 1));
        name.erase(colon);
    }
    out.name = name;
    out.text = value;
    bool ok = true;
    switch (out.type) {
    case ASF_TAG_UNICODE: break;
    case ASF_TAG_BOOL:
        ok = value == "true" || value == "false" || value == "1" || value == "0";
        out.number = value == "true" || value == "1";
        break;
    case ASF_TAG_BYTES: ok = parse_hex(value, out.bytes); break;
    case ASF_TAG_GUID: ok = parse_guid(value, out.bytes); break;
    default: {
        static const uint64_t kMax[] = {0, 0, 0, 0xFFFFFFFFull, 0x7FFFFFFFFFFFFFFFull, 0xFFFF};
        int64_t v = 0;
        ok = parse_int(value, 0, static_cast<int64_t>(kMax[out.type]), v);
        out.number = static_cast<uint64_t>(v);
    }
    }
    if (!ok) {
        return fail(kExitUsage,
                    "--set '%s': not a %s value (bool: true/false, numbers: decimal, bytes: hex, guid: "
                    "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX})",
                    arg.c_str(), tag_type_name(out.type));
    }
    return kExitOk;
}

int parse_picture(const std::string &arg, TagEdit &out) {
    out.kind = TagEdit::kPicture;
    std::string path = arg, rest;
    size_t colon = arg.find(':');
    if (colon != std::string::npos) {
        path = arg.substr(0, colon);
        rest = arg.substr(colon + 1);
        size_t second = rest.find(':');
        std::string type = rest.substr(0, second);
        if (second != std::string::npos) out.description = rest.substr(second + 1);
        int64_t v = 0;
        if (!parse_int(type, 0, 255, v)) return fail(kExitUsage, "--picture '%s': TYPE must be 0 to 255 (3: front cover)", arg.c_str());
        out.picture_type = static_cast<int>(v);
    }
    if (!read_whole(path, out.bytes)) return fail(kExitCannotOpen, "cannot read '%s': %s", path.c_str(), std::strerror(errno));
    out.mime = mime_of(out.bytes);
    return kExitOk;
}

int edit_tags(const std::string &path, const std::vector<TagEdit> &edits) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return fail(kExitCannotOpen, "cannot open '%s': %s", path.c_str(), std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(kExitCannotOpen, "cannot open '%s': not a regular file", path.c_str());
    int result = ASF_TAGS_OK;
    asf_tag_editor_t *ed = asf_tag_editor_open(path.c_str(), &result);
    if (ed == nullptr) {
        if (result == ASF_TAGS_CANNOT_OPEN) return fail(kExitCannotOpen, "cannot open '%s': %s", path.c_str(), std::strerror(errno));
        return fail(result == ASF_TAGS_MALFORMED ? kExitBadHeader : kExitInternal, "'%s': cannot edit its tags: %s",
                    path.c_str(), result_text(result));
    }
    for (const TagEdit &e : edits) {
        result = apply(ed, e);
        if (result != ASF_TAGS_OK) {
            asf_tag_editor_close(ed);
            return fail(result == ASF_TAGS_INVALID ? kExitUsage : kExitInternal, "'%s': cannot edit '%s': %s",
                        path.c_str(), e.name.empty() ? "WM/Picture" : e.name.c_str(), result_text(result));
        }
    }
    Progress progress{path.c_str()};
    result = asf_tag_editor_commit(ed, ::isatty(2) ? show_progress : nullptr, &progress);
    asf_tag_editor_close(ed);
    if (result != ASF_TAGS_OK) {
        return fail(kExitEditFailed, "'%s': the edit was not written (%s); the file is as it was", path.c_str(),
                    result_text(result));
    }
    return kExitOk;
}

}  // namespace cli
