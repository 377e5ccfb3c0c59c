// Large sparse files from small inputs, for the sparse fuzz target: the input
// is a short real file (header, a few data packets, the objects behind the
// data) followed by a fixed-size recipe that blows up what the header and
// the index declare and says how long the file is. The file is never built:
// a virtual stream serves it, the real bytes where the recipe puts them and
// a filler elsewhere (zeros, or the real data packets over and over), so a
// file of a terabyte costs the input's size.
#ifndef ASFKIT_FUZZ_SPARSE_FILE_H
#define ASFKIT_FUZZ_SPARSE_FILE_H

#include <asfkit/xmedia.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz {

// The recipe: the last kRecipeSize bytes of the input.
constexpr size_t kRecipeSize = 24;

enum RecipeFlag : uint8_t {
    kBlowDataSize = 1,       // the Data Object's size
    kBlowPacketCount = 2,    // Total Data Packets and the File Properties' Data Packets Count
    kBlowFileProps = 4,      // File Size = the file's length, Play Duration from the recipe
    kBlowIndexCount = 8,     // the Simple Index's entry count
    kUnknownLength = 16,     // seeking to the end fails: the stream cannot tell its length
    kTilePackets = 32,       // the filler repeats the real data packets, else zeros
    kTinyIndexInterval = 64, // the Simple Index's interval: 1 (100 ns)
    kStreaming = 128,        // read as a stream (asf_set_streaming)
};

// Where the real bytes go.
enum class Layout : uint8_t {
    Prefix,        // the input's file at 0, the filler behind it
    TailAtEnd,     // header and packets at 0, the objects behind the data at the end
    IndexThenFill, // the objects behind the data right after the packets, the filler behind them
                   // (a huge index's entries come from the filler)
};

struct Recipe {
    uint8_t flags = 0;
    Layout layout = Layout::Prefix;
    uint8_t length_choice = 0;  // picks the file's length (see sparse_file.cpp)
    uint8_t data_size_choice = 0;
    uint8_t count_choice = 0;
    uint8_t index_choice = 0;
    uint64_t raw_a = 0;         // raw values for the choices that take one
    uint64_t raw_b = 0;

    // Appends the recipe's bytes (for the seed writer).
    void append_to(std::vector<uint8_t> &out) const;
    // Reads the last kRecipeSize bytes of an input.
    static Recipe from(const uint8_t *recipe_bytes);
};

// A read-only virtual stream over a file the recipe describes. Holds a copy
// of the input's file bytes (patched), never the file.
class SparseFile {
public:
    SparseFile(const uint8_t *file, size_t size, const Recipe &recipe);
    SparseFile(const SparseFile &) = delete;
    SparseFile &operator=(const SparseFile &) = delete;

    xmedia_io_t *io() { return &io_; }
    int64_t length() const { return length_; }
    int64_t pos() const { return pos_; }
    // The first data packet (0 when the input had no Data Object).
    int64_t data_start() const { return data_start_; }

private:
    struct Segment {
        int64_t at;      // virtual offset
        size_t from;     // offset into bytes_
        size_t size;
    };

    void plan(const Recipe &recipe);
    void copy_out(int64_t at, uint8_t *out, size_t n) const;
    static int do_read(xmedia_io_t *io, void *buf, int size);
    static int do_write(xmedia_io_t *io, const void *buf, int size);
    static int64_t do_seek(xmedia_io_t *io, int64_t offset, int whence);

    std::vector<uint8_t> bytes_;  // the input's file, patched
    std::vector<Segment> segments_;  // in order, not overlapping
    size_t tile_from_ = 0, tile_size_ = 0;  // the filler's period, in bytes_
    int64_t tile_origin_ = 0;  // virtual offset where a period starts
    int64_t length_ = 0;
    int64_t data_start_ = 0;
    bool unknown_length_ = false;
    int64_t pos_ = 0;
    xmedia_io_t io_{};
};

}  // namespace fuzz

#endif
