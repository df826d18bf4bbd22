#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/runtime.h"

namespace tlfuzz {

using namespace tl;

namespace {

// No target's input may make the code under test assert: outside bytes are
// checked before use, and the harnesses keep every call within its contract.
void on_assert(const char* text, void*) {
  std::fprintf(stderr, "assertion in a fuzz target: %s", text);
  std::abort();
}

}  // namespace

void init_runtime() {
  static bool up = false;
  if (up) return;
  up = true;
  debug_set_assert_hook(on_assert, nullptr);
  init();
  for (unsigned m = 0; m < LOG_NUM_MODULES; ++m) log_enable_bits(0xFF, logmodule_t(m), false);
}

input::input(const uint8_t* data, size_t size) {
  if (size) buffer_setref(value, data, size);
}

text::text(const std::string& t) { string_set(value, t.data(), t.size()); }

namespace {

// Every reader that takes this node's type through its parent, and the
// borrowed view of its payload: all bounds-safe on bytes that were only
// interpreted. `typed` adds the exact-type readers, whose contract (type,
// size and payload) a validated message lets the caller check.
void read_node(const msgdata_t* parent, const msgdata_t* n, bool typed) {
  const uint16_t field = msgdata_field(n);
  const msgdata_t* cursor = nullptr;
  bool b = false;
  int i = 0;
  unsigned u = 0;
  long long ll = 0;
  unsigned long long ull = 0;
  float f = 0;
  bool changed = false;
  msgdata_get(parent, &cursor, field, b);
  msgdata_get(parent, &cursor, field, i);
  msgdata_get(parent, &cursor, field, u);
  msgdata_get(parent, &cursor, field, ll);
  msgdata_get(parent, &cursor, field, ull);
  msgdata_get(parent, &cursor, field, f);
  msgdata_lazyget(parent, &cursor, field, changed, f);

  string_t s;
  string_init(s);
  if (msgdata_getref(parent, nullptr, field, s)) {
    volatile size_t length = std::strlen(string_cstr(s));
    (void)length;
  }
  msgdata_get(parent, nullptr, field, s);
  msgdata_lazyget(parent, nullptr, field, changed, s);
  string_term(s);

  stringarray_t sa;
  stringarray_init(sa);
  if (msgdata_getref(parent, nullptr, field, sa)) {
    for (size_t k = 0; k < stringarray_size(sa); ++k) {
      volatile size_t length = std::strlen(string_cstr(stringarray_get(sa, k)));
      (void)length;
    }
  }
  msgdata_get(parent, nullptr, field, sa);
  stringarray_term(sa);

  buffer_t buf;
  buffer_init(buf);
  if (msgdata_getref(parent, nullptr, field, buf) && buffer_num_bytes(buf)) {
    volatile uint8_t last = buffer_ptr(buf)[buffer_num_bytes(buf) - 1];
    (void)last;
  }
  msgdata_get(parent, nullptr, field, buf);
  buffer_term(buf);

  const uint32_t size = msgdata_num_bytes(n);
  if (typed && msgdata_ptr(n)) {
    switch (msgdata_type(n)) {
      case MSGDATATYPE_Bool:
        if (size == 1) msgdata_value(n, b);
        break;
      case MSGDATATYPE_S32:
        if (size == 4) msgdata_value(n, i);
        break;
      case MSGDATATYPE_U32:
        if (size == 4) msgdata_value(n, u);
        break;
      case MSGDATATYPE_S64:
        if (size == 8) msgdata_value(n, ll);
        break;
      case MSGDATATYPE_U64:
        if (size == 8) msgdata_value(n, ull);
        break;
      case MSGDATATYPE_F32:
        if (size == 4) msgdata_value(n, f);
        break;
      case MSGDATATYPE_Str: {
        string_t text;
        string_init(text);
        msgdata_value(n, text);
        string_term(text);
        break;
      }
      case MSGDATATYPE_AStr: {
        stringarray_t list;
        stringarray_init(list);
        msgdata_value(n, list);
        stringarray_term(list);
        break;
      }
      default: break;
    }
  }
  if (msgdata_ptr(n) || size == 0) {
    buffer_scope view;
    msgdata_value(n, view);
    if (buffer_num_bytes(view)) {
      volatile uint8_t last = buffer_ptr(view)[buffer_num_bytes(view) - 1];
      (void)last;
    }
  }
}

}  // namespace

void walk(const msgdata_t* parent, unsigned depth, bool typed) {
  if (!parent || depth > MSG_MAX_DEPTH) return;
  for (const msgdata_t* n = msgdata_next(parent, nullptr); n; n = msgdata_next(parent, n)) {
    read_node(parent, n, typed);
    const msgdatatype_t t = msgdata_type(n);
    if (t == MSGDATATYPE_Object || t == MSGDATATYPE_Array) {
      const msgdata_t* block = nullptr;
      if (msgdata_get(parent, nullptr, msgdata_field(n), block)) walk(n, depth + 1, typed);
      if (typed && msgdata_num_bytes(n) >= sizeof(msgdata_t)) msgdata_value(n, block);
    }
  }
}

// The readers and the dump are bounds-safe on any interpreted message, and
// the exact-type readers are only called within their contract: none asserts.
void check_message(const msg_t* msg) {
  const bool valid = msg_validate(msg);
  {
    string_scope dump;
    msg_to_str(msg, dump);
  }
  walk(msg_data(msg), 1, valid);
  if (!valid) return;
  // A valid message copies byte for byte.
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msg_t* copy = nullptr;
  if (!msgbuilder_copy(b, msg, &copy) || std::memcmp(copy, msg, msg_num_bytes(msg)) != 0 || !msg_validate(copy))
    std::abort();
  msgbuilder_unlock(b);
  msgbuilder_term(b);
}

}  // namespace tlfuzz
