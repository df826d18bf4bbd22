// The per-thread PTP context: the thread's scratch container buffer.
#include "tl/mtp/mtpcontext.h"

#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/memory.h"

namespace tl {

struct mtpcontextrecord_t {
  mtpbuffer_t buffer;
};

namespace {

void* record_alloc() {
  auto* r = static_cast<mtpcontextrecord_t*>(
      memory_alloc(sizeof(mtpcontextrecord_t), alignof(mtpcontextrecord_t), MTPBUFFER_TAG, MEMFLAG_ZeroClear));
  if (!r) return nullptr;
  mtpbuffer_init(r->buffer);
  return r;
}

void record_free(void* obj) {
  auto* r = static_cast<mtpcontextrecord_t*>(obj);
  mtpbuffer_term(r->buffer);
  memory_decref(r);
}

}  // namespace

void mtpcontext_init(mtpcontext_t& context) {
  context.tls = static_cast<mtpcontextrecord_t*>(register_tls(TLSSLOT_PtpContext, record_alloc, record_free));
}

void mtpcontext_term(mtpcontext_t& context) { context.tls = nullptr; }

mtpbuffer_t& mtpcontext_buffer(mtpcontext_t& context) {
  if (TL_ASSERT(context.tls != nullptr)) return context.tls->buffer;
  // Without a record the thread still gets a buffer of its own; it lives
  // until the thread ends.
  static thread_local struct fallback_t {
    mtpbuffer_t buffer;
    fallback_t() { mtpbuffer_init(buffer); }
    ~fallback_t() { mtpbuffer_term(buffer); }
  } fallback;
  return fallback.buffer;
}

}  // namespace tl
