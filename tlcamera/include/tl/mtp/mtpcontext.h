// The calling thread's PTP context.
//
// Every thread that drives a PTP device (the camera thread, each download
// worker) has one record, in thread slot TLSSLOT_PtpContext, made on the
// thread's first use and released when the thread ends. It holds the scratch
// container buffer that the device and the hook sets read into: one per
// thread, so two threads never share one, and what a read leaves in it is
// valid only until that thread's next read into it. Beside it: the thread's
// barcode scanner, the thumbnail cache folder ("cache" in the data folder)
// and two settings, tlcamera.cache_images and tlimage.max_texture_size, read
// again only when someone changed them.
#pragma once

#include <cstdint>

#include "tl/core/path.h"
#include "tl/core/scoped.h"
#include "tl/image/barcodescanner.h"
#include "tl/mtp/mtpbuffer.h"

namespace tl {

struct mtpcontextrecord_t;

// A scratch buffer that grew beyond this (a whole photo read into memory)
// gives its memory back once the photo is saved; one that holds a streamed
// part (its storage grown past the part's size) is kept.
constexpr uint64_t MTPCONTEXT_MAX_KEPT_BYTES = 0x4000000;

struct mtpcontext_t {
  mtpcontextrecord_t* tls;  // this thread's record; null when none could be made
};

void mtpcontext_init(mtpcontext_t& context);
// Does nothing: the record lives until the thread ends.
void mtpcontext_term(mtpcontext_t& context);
// The thread's scratch buffer (a buffer of the thread's own when its record
// could not be made).
mtpbuffer_t& mtpcontext_buffer(mtpcontext_t& context);
// Releases the scratch buffer's storage when it holds more than
// MTPCONTEXT_MAX_KEPT_BYTES; what it held is gone either way.
void mtpcontext_shrink_buffer(mtpcontext_t& context);
// Null when the thread has no record.
barcodescanner_t* mtpcontext_barcodescanner(mtpcontext_t& context);
// Empty when the thread has no record or the runtime knows no data folder.
const dirname_t& mtpcontext_cache_dir(mtpcontext_t& context);
// tlcamera.cache_images is exactly "true".
bool mtpcontext_cache_images(mtpcontext_t& context);
// tlimage.max_texture_size as a number (8192 when it does not read as one).
uint32_t mtpcontext_max_texture_size(mtpcontext_t& context);

using mtpcontext_scope = scoped<mtpcontext_t, mtpcontext_init, mtpcontext_term>;

}  // namespace tl
