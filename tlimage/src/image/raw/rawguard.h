// The checks a RAW file passes before LibRaw may walk it.
//
// LibRaw 0.20 walks a CR3 file's boxes, and the records of its metadata
// track, by the sizes stored in them without checking that they move it
// forward: a 64-bit box size of 0 stands still, one that wraps the offset
// walks back, and so does a record or tag length that wraps in 32 bits; each
// makes libraw_open_buffer loop for ever. A camera file must never hang the
// thread that reads it, so this walk visits the boxes LibRaw visits, by its
// rules, and checks each size; the dispatch gives a file this refuses to the
// CR3 walk alone. A file LibRaw takes for TIFF (it starts with "II" or
// "MM": NEF, CR2, ARW, DNG, ...) is refused when an entry of its main
// directories claims more bytes than the file has: LibRaw's TIFF parser
// trusts the count and reads outside its tables. Any file that holds a CFA
// pattern entry of 36 values is refused: LibRaw writes past its own object
// for it (so an X-Trans DNG gets no preview from LibRaw).
#pragma once

#include "tl/core/buffer.h"

namespace tl {

// False (with a Warning line) when LibRaw's CR3 walk could not finish on the
// bytes, a TIFF directory entry is larger than the file, or the bytes hold a
// 36-value CFA pattern entry.
bool rawguard_accepts(const buffer_t& bytes);

}  // namespace tl
