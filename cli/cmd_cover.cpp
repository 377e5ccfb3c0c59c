// asfkit cover: writes the front cover (else the first picture) to a file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "asf_file.h"
#include "commands.h"
#include "diagnostics.h"
#include "exit_codes.h"

namespace cli {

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
    // Chosen by type without reading any image; only its bytes are read.
    const asf_picture_t *chosen = asf_picture_at(file.ctx(), asf_picture_cover(file.ctx()));
    if (chosen == nullptr)
        return fail(kExitInternal, "'%s': the picture cannot be read (out of memory or a read failure)", file.name());
    const std::string &out_path = args.value("output");
    bool to_stdout = out_path == "-";
    std::FILE *out = to_stdout ? stdout : std::fopen(out_path.c_str(), "wb");
    if (out == nullptr) return fail(kExitInternal, "cannot write '%s': %s", out_path.c_str(), std::strerror(errno));
    bool ok = std::fwrite(chosen->data, 1, chosen->size, out) == chosen->size;
    if (!to_stdout) ok = std::fclose(out) == 0 && ok;
    if (!ok) return fail(kExitInternal, "cannot write '%s': %s", out_path.c_str(), std::strerror(errno));
    return kExitOk;
}

}  // namespace cli
