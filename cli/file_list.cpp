#include "file_list.h"

#include <asfkit/asf_tags.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "exit_codes.h"

namespace cli {

namespace {

bool has_media_extension(const std::string &name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "asf" || ext == "wma" || ext == "wmv";
}

// A moving edit's temporary file or an in-place edit's journal (of this
// version or an earlier one), by the library's rule.
bool is_edit_leftover(const std::string &name) { return asf_tag_leftover(name.c_str(), nullptr) != ASF_TAG_LEFTOVER_NONE; }

bool is_directory(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends the media files below the directory open as fd (which it closes),
// shown as dir; false when it cannot be listed. Entries are reached through
// the directory's descriptor (openat, fstatat), so a tree deeper than
// PATH_MAX is walked whole: the files too long to open by name are listed
// all the same and fail to open with their reason, never left out.
bool walk(int fd, const std::string &dir, std::vector<std::string> &out, std::vector<std::string> *leftovers) {
    DIR *d = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (d == nullptr) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    std::vector<std::string> names;
    std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
        else if (leftovers != nullptr && is_edit_leftover(e->d_name)) leftovers->push_back(prefix + e->d_name);
    }
    std::sort(names.begin(), names.end());
    int at = ::dirfd(d);
    for (const std::string &name : names) {
        std::string path = prefix + name;
        struct stat st;
        // Not following links: a link back up the tree must not loop the walk.
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
            int sub = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (!walk(sub, path, out, leftovers)) out.push_back(path);
        } else if (has_media_extension(name) &&
                   !(::fstatat(at, name.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode))) {
            out.push_back(path);
        }
    }
    ::closedir(d);
    return true;
}

}  // namespace

std::vector<std::string> gather_files(const std::vector<std::string> &args, std::vector<std::string> *leftovers) {
    std::vector<std::string> out;
    for (const std::string &arg : args) {
        if (!is_directory(arg) ||
            !walk(::open(arg.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), arg, out, leftovers)) {
            out.push_back(arg);
        }
    }
    if (leftovers != nullptr) std::sort(leftovers->begin(), leftovers->end());
    return out;
}

namespace {

// Higher is more serious: the failures by their code (the lowest, the most
// basic, first), then a repair that left a loss, then one that mended, then
// a file that is not ASF (a tree of media often holds a stray file under an
// ASF name; it must not hide the damage of another), then success.
int seriousness(int code) {
    switch (code) {
    case kExitOk: return 0;
    case kExitNotAsf: return 1;
    case kExitRepaired: return 2;
    case kExitBeyondRepair: return 3;
    default: return 1000 - code;
    }
}

}  // namespace

int combine_exit_codes(int so_far, int code) { return seriousness(code) > seriousness(so_far) ? code : so_far; }

}  // namespace cli
