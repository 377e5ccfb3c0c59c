#include "file_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace cli {

namespace {

bool has_media_extension(const std::string &name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string ext = name.substr(dot + 1);
    for (char &c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == "asf" || ext == "wma" || ext == "wmv";
}

bool is_directory(const std::string &path, bool follow) {
    struct stat st;
    int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    return rc == 0 && S_ISDIR(st.st_mode);
}

// Appends the media files below dir; false when dir cannot be listed.
bool walk(const std::string &dir, std::vector<std::string> &out) {
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d)) {
        if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    for (const std::string &name : names) {
        std::string path = prefix + name;
        // lstat: a link back up the tree must not loop the walk.
        if (is_directory(path, false)) {
            if (!walk(path, out)) out.push_back(path);
        } else if (has_media_extension(name) && !is_directory(path, true)) {
            out.push_back(path);
        }
    }
    return true;
}

}  // namespace

std::vector<std::string> gather_files(const std::vector<std::string> &args) {
    std::vector<std::string> out;
    for (const std::string &arg : args) {
        if (!is_directory(arg, true) || !walk(arg, out)) out.push_back(arg);
    }
    return out;
}

int combine_exit_codes(int so_far, int code) {
    if (so_far == 0) return code;
    if (code == 0) return so_far;
    return std::min(so_far, code);
}

}  // namespace cli
