// Message framer: cuts whole messages out of received bytes, in place.
#include "tl/core/msgframer.h"

#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/scratch.h"

namespace tl {

void msgframer_init(msgframer_t& f) {
  buffer_init(f.buffer);
  buffer_settag(f.buffer, MSGFRAMER_TAG);
  buffer_setflags(f.buffer, BUFFERFLAG_AutoResize);
  f.offset = 0;
}

void msgframer_term(msgframer_t& f) {
  buffer_term(f.buffer);
  f.offset = 0;
}

void msgframer_reset(msgframer_t& f) {
  buffer_clear(f.buffer);
  f.offset = 0;
}

// Points dst just behind the bytes still held, with room for n more. Messages already handed out
// are trimmed away first, so pointers from msgframer_next must not be used after this call.
bool msgframer_lock(msgframer_t& f, size_t n, void*& dst) {
  dst = nullptr;
  if (f.offset) {
    if (!TL_ASSERT(f.offset <= buffer_num_bytes(f.buffer))) f.offset = unsigned(buffer_num_bytes(f.buffer));
    if (!buffer_trimleft(f.buffer, f.offset)) return false;
    f.offset = 0;
  }
  // Read after the trim, so consumed messages don't count against the limit: with 100 bytes
  // buffered and offset 60, held is 40 and dst lies 40 bytes in.
  const uint64_t held = buffer_num_bytes(f.buffer);
  // At most one incomplete message of the maximum size plus one chunk of it.
  if (n > MAX_MESSAGE_BYTES || held + n > 2 * uint64_t(MAX_MESSAGE_BYTES)) {
    log_writef(LOGLEVEL_Error, LOGMODULE_Message, "msgframer: cannot take %llu bytes beside the %llu held",
               (unsigned long long)n, (unsigned long long)held);
    return false;
  }
  uint64_t total = held + n;
  if (total == 0) total = 1;  // so that dst points into a block
  uint8_t* p = nullptr;
  if (!buffer_lock(f.buffer, size_t(total), p)) return false;
  dst = p + held;
  return true;
}

// Here n is the count actually written at dst and may be less than was locked; only this call adds
// those bytes to the held size.
void msgframer_unlock(msgframer_t& f, size_t n) {
  const uint64_t held = buffer_num_bytes(f.buffer);
  // The comparison keeps the unsigned subtraction from wrapping.
  const uint64_t room = buffer_capacity(f.buffer) > held ? buffer_capacity(f.buffer) - held : 0;
  if (!TL_ASSERT(n <= room)) n = size_t(room);
  if (n == 0) return;
  buffer_unlock(f.buffer, size_t(held + n));
}

// On null the offset stays put, so the same bytes are tried again once more have arrived.
msg_t* msgframer_next(msgframer_t& f) {
  const uint64_t held = buffer_num_bytes(f.buffer);
  if (!TL_ASSERT(f.offset <= held)) return nullptr;
  const uint64_t avail = held - f.offset;
  if (avail < sizeof(msg_t)) return nullptr;
  msg_t* msg = msg_interpret(buffer_ptr(f.buffer) + f.offset, size_t(avail));
  if (!msg) return nullptr;
  // Only the offset moves; the bytes stay in place because msg points into them.
  f.offset += msg_num_bytes(msg);
  if ((msg_flags(msg) & MSGFLAG_TransportLayer) == 0 && log_is_enabled(LOGLEVEL_Trace, LOGMODULE_Message)) {
    scratch_t dump;
    string_clear(dump);
    msg_to_str(msg, dump);
    log_writef(LOGLEVEL_Trace, LOGMODULE_Message, "new message framed:\n%s", string_cstr(dump.str));
  }
  return msg;
}

}  // namespace tl
