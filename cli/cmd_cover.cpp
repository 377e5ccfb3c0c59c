// asfkit cover: writes the front cover (else the first picture) to a file.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "asf_file.h"
#include "commands.h"
#include "diagnostics.h"
#include "exit_codes.h"

namespace cli {

// Copies one picture's image bytes out of an ASF file to a path or to standard output. run_cover
// first settles what can be refused early: the option, the open, the picture count and the choice
// of picture, so those errors leave OUT untouched. It then copies in blocks, closes, and judges
// the result last, removing a file that this run created when the copy failed.
const Command kCoverCommand = {
    "cover",
    "Usage: asfkit cover FILE -o OUT\n"
    "\n"
    "Writes the image bytes of the front cover (the first WM/Picture of\n"
    "picture type 3), or else of the first picture, to OUT, and prints\n"
    "nothing. A file without a picture exits with 9 and writes no OUT.\n"
    "\n"
    "  -o OUT, --output OUT   where the image goes ('-' for standard output)\n",
    {{"output", true, 'o'}},
    1,
};

int run_cover(const Args &args) {
    if (!args.has("output")) return fail(kExitUsage, "cover needs -o OUT (see 'asfkit cover --help')");
    AsfFile file;
    int rc = file.open(args.positional[0]);
    if (rc != kExitOk) return rc;
    int n = asf_picture_count(file.ctx());
    if (n < 0) return fail(kExitInternal, "'%s': the tags cannot be read (out of memory or a read failure)", file.name());
    if (n == 0) return fail(kExitNoPicture, "'%s' holds no picture", file.name());
    // Chosen by type without reading any image.
    const int chosen = asf_picture_cover(file.ctx());
    const asf_picture_t *picture = chosen >= 0 ? asf_picture_peek(file.ctx(), chosen) : nullptr;
    if (picture == nullptr)
        return fail(kExitInternal, "'%s': the picture cannot be read (out of memory or a read failure)", file.name());
    const std::string &out_path = args.value("output");
    const bool to_stdout = out_path == "-";
    struct stat st;
    // Asked before fopen, because "wb" creates the file and a later stat could no longer tell
    // whether this run made it.
    const bool existed = !to_stdout && ::stat(out_path.c_str(), &st) == 0;
    std::FILE *out = to_stdout ? stdout : std::fopen(out_path.c_str(), "wb");
    if (out == nullptr) return fail(kExitInternal, "cannot write '%s': %s", out_path.c_str(), std::strerror(errno));
    // Block by block: a picture of gigabytes costs one block of memory.
    std::vector<uint8_t> block(1 << 20);
    bool read_ok = true, write_ok = true;
    for (int64_t at = 0; read_ok && write_ok && at < static_cast<int64_t>(picture->size);) {
        int64_t got = asf_picture_read(file.ctx(), chosen, at, block.data(), block.size());
        // Zero counts as a failure too: bytes are still due here, and a read that gives none would
        // keep the loop at the same offset for ever.
        read_ok = got > 0;
        if (read_ok) write_ok = std::fwrite(block.data(), 1, static_cast<size_t>(got), out) == static_cast<size_t>(got);
        at += got;
    }
    int err = errno;
    // fclose flushes buffered bytes, so a full disk may show up only here. It stands before the
    // write_ok test so that it runs after a failed write too, whose errno, saved above, is then
    // kept.
    if (!to_stdout && std::fclose(out) != 0 && write_ok) {
        write_ok = false;
        err = errno;
    }
    if (!read_ok || !write_ok) {
        // A picture cut short is no picture: the file made for it goes.
        if (!to_stdout && !existed) ::unlink(out_path.c_str());
        if (!read_ok) return fail(kExitInternal, "'%s': the picture cannot be read (a read failure)", file.name());
        return fail(kExitInternal, "cannot write '%s': %s", out_path.c_str(), std::strerror(err));
    }
    return kExitOk;
}

}  // namespace cli
