// A bounded view of one object of the header, through which its handler
// reads. Every read first checks what remains of the object: a read that
// does not fit is not performed, yields the stream's short-read value (-1,
// 255 for a byte) and marks the object overrun, together with every
// enclosing object that the read would also have run past. So a length or
// count from the file can never make a handler read, skip or allocate beyond
// its object, and the walk fails at that object exactly where an unbounded
// read would have carried it past its end.
//
// All views of one walk share a Cursor: the stream position, tracked here so
// that bounds checks cost no seek. Code that reads the stream behind the
// view's back (the format readers) is followed by resync().
#ifndef ASFKIT_ASF_OBJECT_READER_H
#define ASFKIT_ASF_OBJECT_READER_H

#include <asfkit/asf.h>

#include <cstdint>

namespace asfkit {

struct Cursor {
    xmedia_io_t *io;
    int64_t pos;
};

class ObjectReader {
public:
    // The run [start, start + size) of the stream, with no enclosing view.
    ObjectReader(Cursor &cursor, int64_t start, int64_t size);
    // An object inside `parent`; the caller has checked that it fits.
    ObjectReader(ObjectReader &parent, int64_t start, int64_t size);
    ObjectReader(const ObjectReader &) = delete;
    ObjectReader &operator=(const ObjectReader &) = delete;

    xmedia_io_t *io() const { return cursor_.io; }
    int64_t end() const { return end_; }
    int64_t pos() const { return cursor_.pos; }
    int64_t remaining() const { return cursor_.pos < end_ ? end_ - cursor_.pos : 0; }
    bool overrun() const { return overrun_; }
    // True once a transfer through this view came back short (the stream
    // failed or ended): the values read since are the short-read ones.
    bool io_failed() const { return io_failed_; }

    // True when n more bytes (n >= 0) lie inside the object; otherwise the
    // object is marked overrun as if n bytes had been read.
    bool take(int64_t n);
    // True when n more bytes (n >= 0) lie inside the object, marking
    // nothing: for objects whose damage must not fail the walk, which test
    // each length before they read.
    bool fits(int64_t n) const { return !overrun_ && n >= 0 && n <= remaining(); }

    int u8();                      // 255 when refused
    int le16();                    // -1 when refused
    uint32_t le32();               // 0xFFFFFFFF when refused
    int64_t le64();                // -1 when refused
    void guid(asf_guid_t *g);      // all bytes FF when refused
    bool read(void *buf, int n);   // false when refused or short
    bool skip(int64_t n);          // a relative seek; false when refused
    void seek_to(int64_t pos);     // back to a position inside the object
    void skip_to_end();            // the rest of the object, unread
    // Takes the stream's real position after a foreign reader; a position
    // past the end marks the object overrun.
    void resync();

private:
    void refuse(int64_t reach);
    void note_transfer() {
        if (cursor_.io->error != 0) io_failed_ = true;
    }

    Cursor &cursor_;
    ObjectReader *parent_;
    int64_t end_;
    bool overrun_ = false;
    bool io_failed_ = false;
};

}  // namespace asfkit

#endif
