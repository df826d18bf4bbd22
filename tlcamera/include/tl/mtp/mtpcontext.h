// The calling thread's PTP context.
//
// Every thread that drives a PTP device (the camera thread, each download
// worker) has one record, in thread slot TLSSLOT_PtpContext, made on the
// thread's first use and released when the thread ends. It holds the scratch
// container buffer that the device and the hook sets read into: one per
// thread, so two threads never share one, and what a read leaves in it is
// valid only until that thread's next read into it.
#pragma once

#include "tl/core/scoped.h"
#include "tl/mtp/mtpbuffer.h"

namespace tl {

struct mtpcontextrecord_t;

struct mtpcontext_t {
  mtpcontextrecord_t* tls;  // this thread's record; null when none could be made
};

void mtpcontext_init(mtpcontext_t& context);
// Does nothing: the record lives until the thread ends.
void mtpcontext_term(mtpcontext_t& context);
// The thread's scratch buffer (a buffer of the thread's own when its record
// could not be made).
mtpbuffer_t& mtpcontext_buffer(mtpcontext_t& context);

using mtpcontext_scope = scoped<mtpcontext_t, mtpcontext_init, mtpcontext_term>;

}  // namespace tl
