// JSON form of messages: message to JSON text with the JSON writer, parsed
// JSON to message with the message builder.
//
// [SECTION] Header keys
// [SECTION] Message to JSON
// [SECTION] JSON to message
// [SECTION] Interface
#include "tl/core/msgjson.h"

#include <locale.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clocale.h"
#include "contexthooks.h"
#include "tl/core/debug.h"
#include "tl/core/json.h"
#include "tl/core/log.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgname.h"
#include "tl/core/scratch.h"

namespace tl {

namespace {

// ---- [SECTION] Header keys ----------------------------------------------------------------------

enum : int { KEY_Type, KEY_Id, KEY_SeqNum, KEY_UserId, KEY_Result, KEY_Count };

const string_t k_header_keys[KEY_Count] = {
    TL_STATIC_STRING("msg_type"),    TL_STATIC_STRING("msg_id"),     TL_STATIC_STRING("msg_seq_num"),
    TL_STATIC_STRING("msg_user_id"), TL_STATIC_STRING("msg_result"),
};

int header_key(const string_t& name) {
  for (int k = 0; k < KEY_Count; ++k)
    if (string_eq(name, k_header_keys[k])) return k;
  return -1;
}

// ---- [SECTION] Message to JSON ------------------------------------------------------------------

// The fewest significant digits from 6 up that read back as the same float;
// 9 always do. Written and read in the C locale.
void format_float(float value, char* text, size_t size) {
  const locale_t loc = c_locale();
  const locale_t old = loc ? uselocale(loc) : locale_t(0);
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, size, "%.*g", digits, double(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  if (old) uselocale(old);
}

template <typename T>
bool load(const uint8_t* p, uint32_t size, T& out) {
  if (!p || size != sizeof(T)) return false;
  std::memcpy(&out, p, sizeof out);
  return true;
}

// One value as an object member (name) or an array element (no name).
template <typename T>
bool put(jsonbuilder_t& b, const string_t* name, const T& value) {
  return name ? jsonbuilder_add(b, *name, value) : jsonbuilder_add(b, value);
}

bool put_float(jsonbuilder_t& b, const string_t* name, float value) {
  if (!std::isfinite(value)) return put(b, name, value);  // the writer's null
  const jsonblock_t* block = b.block;
  if (!block || block->kind != (name ? JSONTYPE_Object : JSONTYPE_Array)) return false;
  if (name && string_is_empty(*name)) return false;
  char text[32];
  format_float(value, text, sizeof text);
  jsonbuilder_write_indent(b);
  if (name) {
    jsonbuilder_write_string(b, *name);
    jsonbuilder_write(b, ": ");
  }
  jsonbuilder_write(b, "%s", text);
  return true;
}

bool begin(jsonbuilder_t& b, jsontype_t kind, jsonblock_t& block, const string_t* name, bool pretty) {
  return name ? jsonbuilder_begin(b, kind, block, *name, pretty) : jsonbuilder_begin(b, kind, block, pretty);
}

bool write_node(jsonbuilder_t& b, const msgdata_t* node, const string_t* name, unsigned level, bool pretty);

// The children of an Object (or of the root) go under their field names, those
// of an Array as elements.
bool write_children(jsonbuilder_t& b, const msgdata_t* parent, bool as_members, unsigned level, bool pretty) {
  for (const msgdata_t* n = msgdata_next(parent, nullptr); n; n = msgdata_next(parent, n)) {
    if (!as_members) {
      if (!write_node(b, n, nullptr, level, pretty)) return false;
      continue;
    }
    const uint16_t field = msgdata_field(n);
    if (field == 0) return false;
    string_t name = msgfield_to_str(field);
    const bool ok = string_not_empty(name) && write_node(b, n, &name, level, pretty);
    string_term(name);
    if (!ok) return false;
  }
  return true;
}

bool write_node(jsonbuilder_t& b, const msgdata_t* node, const string_t* name, unsigned level, bool pretty) {
  // Deeper than a valid message goes: only an unvalidated one gets here.
  if (level > MSG_MAX_DEPTH) return false;
  const msgdatatype_t type = msgdata_type(node);
  const uint32_t size = msgdata_num_bytes(node);
  const uint8_t* p = static_cast<const uint8_t*>(msgdata_ptr(node));
  switch (type) {
    case MSGDATATYPE_Bool: {
      uint8_t v = 0;
      return load(p, size, v) && put(b, name, v != 0);
    }
    case MSGDATATYPE_S32: {
      int32_t v = 0;
      return load(p, size, v) && put(b, name, int64_t(v));
    }
    case MSGDATATYPE_U32: {
      uint32_t v = 0;
      return load(p, size, v) && put(b, name, uint64_t(v));
    }
    case MSGDATATYPE_S64: {
      int64_t v = 0;
      return load(p, size, v) && put(b, name, v);
    }
    case MSGDATATYPE_U64: {
      uint64_t v = 0;
      return load(p, size, v) && put(b, name, v);
    }
    case MSGDATATYPE_F32: {
      float v = 0;
      return load(p, size, v) && put_float(b, name, v);
    }
    case MSGDATATYPE_Str: {
      if (!p || size == 0) return false;
      const void* nul = std::memchr(p, 0, size);
      if (!nul) return false;
      const size_t length = size_t(static_cast<const uint8_t*>(nul) - p);
      const string_t text = string_make(reinterpret_cast<const char*>(p), length);
      return put(b, name, text);
    }
    case MSGDATATYPE_AStr: {
      if (size > 0 && (!p || p[size - 1] != 0)) return false;
      jsonblock_t block;
      if (!begin(b, JSONTYPE_Array, block, name, pretty)) return false;
      bool ok = true;
      for (uint32_t at = 0; at < size && ok;) {
        const char* s = reinterpret_cast<const char*>(p + at);
        const size_t length = std::strlen(s);  // the payload ends in a NUL
        ok = jsonbuilder_add(b, string_make(s, length));
        at += uint32_t(length) + 1;
      }
      jsonbuilder_end(b);
      return ok;
    }
    case MSGDATATYPE_Raw: {
      if (size > 0 && !p) return false;
      const buffer_t bytes = buffer_make(p, size);
      return put(b, name, bytes);
    }
    case MSGDATATYPE_Object:
    case MSGDATATYPE_Array: {
      jsonblock_t block;
      const bool object = type == MSGDATATYPE_Object;
      if (!begin(b, object ? JSONTYPE_Object : JSONTYPE_Array, block, name, pretty)) return false;
      const bool ok = write_children(b, node, object, level + 1, pretty);
      jsonbuilder_end(b);  // always: the block lives in this frame
      return ok;
    }
    default: return false;
  }
}

// ---- [SECTION] JSON to message ------------------------------------------------------------------

// Where a value sits in the document, for the error line: a member name, or
// the index of an array element.
struct keypath_t {
  const keypath_t* parent;
  const string_t* name;  // null for an array element
  uint64_t index;
};

void append_path(string_t& out, const keypath_t* at) {
  if (!at) return;
  append_path(out, at->parent);
  if (at->name) {
    if (string_not_empty(out)) string_append(out, '.');
    string_append(out, *at->name);
  } else {
    string_appendf(out, "[%llu]", (unsigned long long)at->index);
  }
}

// The member names are the sender's: shown escaped, at most 200 of their bytes.
void key_error(const keypath_t& at, const char* what) {
  scratch_t path, shown;
  string_clear(path.str);
  string_clear(shown.str);
  append_path(path.str, &at);
  log_append_text(shown.str, string_cstr(path.str), std::min<size_t>(string_length(path.str), 200));
  log_writef(LOGLEVEL_Error, LOGMODULE_Message, "msgjson: \"%s\" %s", string_cstr(shown.str), what);
}

// The value of an integral number (no fraction digits, no negative exponent),
// false when it has none or it is beyond what the reader holds exactly: the
// reader saturates its integer part at the two ends of the signed range.
bool exact_integer(const jsonvalue_t* v, int64_t& out, bool& beyond) {
  beyond = false;
  if (v->fraction != 0 || v->exponent < 0) return false;
  if (v->integer == INT64_MAX || v->integer == INT64_MIN) {
    beyond = true;
    return false;
  }
  int64_t value = v->integer;
  for (int64_t e = 0; e < v->exponent && value != 0; ++e) {
    if (__builtin_mul_overflow(value, int64_t(10), &value)) {
      beyond = true;
      return false;
    }
  }
  out = value;
  return true;
}

// A double rounds to a finite float below this magnitude (FLT_MAX plus half
// its last step).
constexpr double FLOAT_ROUND_LIMIT = 0x1.ffffffp+127;

bool add_value(msgbuilder_t& b, uint16_t field, const jsonvalue_t* v, const keypath_t& at);

bool add_number(msgbuilder_t& b, uint16_t field, const jsonvalue_t* v, const keypath_t& at) {
  int64_t value = 0;
  bool beyond = false;
  if (exact_integer(v, value, beyond)) {
    const bool ok = value >= 0 && value <= int64_t(UINT32_MAX) ? msgbuilder_add(b, field, unsigned(value))
                                                               : msgbuilder_add(b, field, (long long)value);
    if (!ok) key_error(at, "could not be added");
    return ok;
  }
  // Plain digits past the signed range would only come back rounded.
  if (beyond && v->exponent == 0) {
    key_error(at, "is an integer outside the signed 64-bit range");
    return false;
  }
  const double d = v->real;
  if (!(std::fabs(d) < FLOAT_ROUND_LIMIT)) {
    key_error(at, "is a number outside the float range");
    return false;
  }
  if (!msgbuilder_add(b, field, float(d))) {
    key_error(at, "could not be added");
    return false;
  }
  return true;
}

// An array of strings only (or none) is one AStr field.
bool add_string_array(msgbuilder_t& b, uint16_t field, const jsonvalue_t* v, const keypath_t& at) {
  stringarray_scope sa;
  // The reader refuses a NUL inside a text, so each string packs as one.
  bool ok = true;
  for (const jsonvalue_t* e = jsonvalue_next(v, nullptr); e && ok; e = jsonvalue_next(v, e))
    ok = stringarray_append(sa, jsonvalue_str(e));
  ok = ok && msgbuilder_add(b, field, sa);
  if (!ok) key_error(at, "could not be added");
  return ok;
}

bool add_array(msgbuilder_t& b, uint16_t field, const jsonvalue_t* v, const keypath_t& at) {
  bool strings = true;
  for (const jsonvalue_t* e = jsonvalue_next(v, nullptr); e && strings; e = jsonvalue_next(v, e))
    strings = jsonvalue_type(e) == JSONTYPE_String;
  if (strings) return add_string_array(b, field, v, at);
  if (!msgbuilder_begin(b, field, MSGDATATYPE_Array)) {
    key_error(at, "could not be added");
    return false;
  }
  bool ok = true;
  uint64_t index = 0;
  for (const jsonvalue_t* e = jsonvalue_next(v, nullptr); e && ok; e = jsonvalue_next(v, e), ++index)
    ok = add_value(b, 0, e, keypath_t{&at, nullptr, index});
  return msgbuilder_end(b, nullptr) && ok;
}

// Members of an object, each under its registered field name. At the top
// level the header keys were read already and are passed over.
bool add_members(msgbuilder_t& b, const jsonvalue_t* v, const keypath_t* parent, bool top) {
  for (const jsonvalue_t* m = jsonvalue_next(v, nullptr); m; m = jsonvalue_next(v, m)) {
    const string_t& name = jsonvalue_name(m);
    if (top && header_key(name) >= 0) continue;
    const keypath_t at{parent, &name, 0};
    const uint16_t field = msgfield_from_str(name);
    if (field == 0) {
      // Clients may carry keys of their own beside a request's fields; only
      // inside a field's value must every name be known.
      if (top) continue;
      key_error(at, "is not a registered field name");
      return false;
    }
    if (!add_value(b, field, m, at)) return false;
  }
  return true;
}

bool add_object(msgbuilder_t& b, uint16_t field, const jsonvalue_t* v, const keypath_t& at) {
  if (!msgbuilder_begin(b, field, MSGDATATYPE_Object)) {
    key_error(at, "could not be added");
    return false;
  }
  const bool ok = add_members(b, v, &at, false);
  return msgbuilder_end(b, nullptr) && ok;
}

bool add_value(msgbuilder_t& b, uint16_t field, const jsonvalue_t* v, const keypath_t& at) {
  switch (jsonvalue_type(v)) {
    case JSONTYPE_String:
      if (msgbuilder_add(b, field, jsonvalue_str(v))) return true;
      key_error(at, "could not be added");
      return false;
    case JSONTYPE_Number: return add_number(b, field, v, at);
    case JSONTYPE_True:
    case JSONTYPE_False:
      if (msgbuilder_add(b, field, jsonvalue_type(v) == JSONTYPE_True)) return true;
      key_error(at, "could not be added");
      return false;
    case JSONTYPE_Object: return add_object(b, field, v, at);
    case JSONTYPE_Array: return add_array(b, field, v, at);
    default: key_error(at, "is null"); return false;
  }
}

struct header_t {
  msgtype_t type;
  uint16_t id;
  uint32_t seq_num;
  uint32_t user_id;
  bool nack;
};

bool read_u32(const jsonvalue_t* v, const keypath_t& at, uint32_t& out) {
  int64_t value = 0;
  bool beyond = false;
  if (jsonvalue_type(v) != JSONTYPE_Number || !exact_integer(v, value, beyond) || value < 0 ||
      value > int64_t(UINT32_MAX)) {
    key_error(at, "must be an integer from 0 to 4294967295");
    return false;
  }
  out = uint32_t(value);
  return true;
}

bool read_header(const jsonvalue_t* root, header_t& h) {
  h = header_t{MSGTYPE_Unknown, 0, 0, 0, false};
  bool seen[KEY_Count] = {};
  for (const jsonvalue_t* m = jsonvalue_next(root, nullptr); m; m = jsonvalue_next(root, m)) {
    const int key = header_key(jsonvalue_name(m));
    if (key < 0) continue;
    const keypath_t at{nullptr, &k_header_keys[key], 0};
    if (seen[key]) {
      key_error(at, "appears more than once");
      return false;
    }
    seen[key] = true;
    const jsontype_t kind = jsonvalue_type(m);
    switch (key) {
      case KEY_Type: {
        if (kind != JSONTYPE_String) {
          key_error(at, "must be a text");
          return false;
        }
        const string_t& text = jsonvalue_str(m);
        h.type = msgtype_from_str(text);
        // "Unknown" is what the writer gives an unnamed type; it reads back as such.
        if (h.type == MSGTYPE_Unknown && !string_insensitive_eq(text, msgtype_to_str(MSGTYPE_Unknown))) {
          key_error(at, "names no message type");
          return false;
        }
        break;
      }
      case KEY_Id:
        if (kind != JSONTYPE_String) {
          key_error(at, "must be a text");
          return false;
        }
        h.id = msgid_from_str(jsonvalue_str(m));
        if (h.id == 0) {
          key_error(at, "names no registered message");
          return false;
        }
        break;
      case KEY_SeqNum:
        if (!read_u32(m, at, h.seq_num)) return false;
        break;
      case KEY_UserId:
        if (!read_u32(m, at, h.user_id)) return false;
        break;
      case KEY_Result:
        // Only true is success: false, null, a number or a text all mark a
        // negative reply, as clients of the API have always sent them.
        h.nack = kind != JSONTYPE_True;
        break;
      default: break;
    }
  }
  // A message without an id would reach no handler as what it claims to be.
  if (!seen[KEY_Id]) {
    key_error(keypath_t{nullptr, &k_header_keys[KEY_Id], 0}, "is missing");
    return false;
  }
  return true;
}

}  // namespace

// ---- [SECTION] Interface ------------------------------------------------------------------------

const string_t& jsonbuilder_convert(jsonbuilder_t& b, const msg_t* msg, bool pretty) {
  if (!TL_ASSERT_MSG(b.is_locked, "obj.is_locked")) return get_empty_str();
  if (!TL_ASSERT_MSG(b.block == nullptr, "obj.block == nullptr")) return get_empty_str();
  if (!msg) return get_empty_str();

  const size_t start = string_length(b.str);
  jsonblock_t root;
  if (!jsonbuilder_begin(b, JSONTYPE_Object, root, pretty)) return get_empty_str();
  jsonbuilder_add(b, k_header_keys[KEY_Type], msgtype_to_str(msg_type(msg)));
  string_t id_name = msgid_to_str(msg_id(msg));
  jsonbuilder_add(b, k_header_keys[KEY_Id], id_name);
  string_term(id_name);
  jsonbuilder_add(b, k_header_keys[KEY_SeqNum], uint64_t(msg_seq_num(msg)));
  jsonbuilder_add(b, k_header_keys[KEY_UserId], uint64_t(msg_user_id(msg)));
  jsonbuilder_add(b, k_header_keys[KEY_Result], !msg_nack(msg));

  bool ok = true;
  if (const msgdata_t* data = msg_data(msg)) {
    const msgdatatype_t type = msgdata_type(data);
    ok = (type == MSGDATATYPE_Object || type == MSGDATATYPE_Array) && write_children(b, data, true, 1, pretty);
  }
  const string_t& text = jsonbuilder_end(b);
  if (ok) return text;
  // No half-written text stays in the builder.
  char* p = nullptr;
  if (string_lock(b.str, start, p)) string_unlock(b.str, start);
  return get_empty_str();
}

bool msgbuilder_add(msgbuilder_t& b, uint16_t field, const jsonvalue_t* value) {
  if (!value) return false;
  TL_ASSERT_MSG(b.is_locked, "obj.is_locked");
  // A field goes into an open block, never beside the root.
  if (!TL_ASSERT_MSG(b.depth > 0, "obj.depth > 0")) return false;
  // The error line names the value by its member name, else by its field's.
  const string_t& member = jsonvalue_name(value);
  string_t name =
      string_not_empty(member) ? string_make(string_cstr(member), string_length(member)) : msgfield_to_str(field);
  const bool ok = add_value(b, field, value, keypath_t{nullptr, &name, 0});
  string_term(name);
  return ok;
}

msg_t* msgbuilder_convert(msgbuilder_t& b, const json_t& doc) {
  if (!TL_ASSERT_MSG(b.is_locked, "obj.is_locked")) return nullptr;
  if (!TL_ASSERT_MSG(b.depth == 0 && b.length == 0, "obj.depth == 0 && obj.length == 0")) return nullptr;
  const jsonvalue_t* root = json_root(doc);
  if (!root) {
    TL_LOG_ERROR(Message, "msgjson: the JSON document is empty");
    return nullptr;
  }

  msg_t* msg = nullptr;
  const jsontype_t kind = jsonvalue_type(root);
  if (kind == JSONTYPE_Array) {
    // Elements have no field names, so the root stays empty.
    if (!msgbuilder_begin(b, 0, MSGDATATYPE_Array) || !msgbuilder_end(b, &msg) || !msg) return nullptr;
    msg->msg_type = MSGTYPE_Unknown;
    return msg;
  }
  if (kind != JSONTYPE_Object) {
    TL_LOG_ERROR(Message, "msgjson: the JSON root is not an object");
    return nullptr;
  }

  header_t h;
  if (!read_header(root, h)) return nullptr;
  if (!msgbuilder_begin(b, h.id, MSGDATATYPE_Object)) return nullptr;
  const bool ok = add_members(b, root, nullptr, true);
  // Closed either way, so the builder has nothing open afterwards.
  if (!msgbuilder_end(b, &msg) || !ok || !msg) return nullptr;
  msg->msg_type = uint32_t(h.type);
  msg->seq_num = h.seq_num;
  msg->user_id = h.user_id;
  if (h.nack) msg->flags |= MSGFLAG_Nack;
  return msg;
}

}  // namespace tl
