// Any text as a JSON request: parse, build the message, write it back as JSON
// and read that again. A message built here must validate (unless its type is
// Unknown, which validation refuses by design), must have a JSON form, and the
// second JSON text must read back to itself: after one round the types settle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support.h"
#include "tl/core/json.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgjson.h"
#include "tl/core/msgname.h"

using namespace tl;

namespace {

// The vocabulary of the seed texts.
void register_names() {
  msgid_register(1, string_make("GetCameras"));
  msgid_register(2, string_make("SetOptions"));
  const char* fields[] = {"name", "value", "list", "items", "inner", "flag", "count", "ratio"};
  for (uint16_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
    msgfield_register(uint16_t(i + 1), string_make(fields[i]));
}

// Parses `text` and builds its message in `b` (locked here); null on refusal.
msg_t* read(json_t& doc, msgbuilder_t& b, const std::string& text) {
  msgbuilder_lock(b);
  if (!json_load(doc, string_make(text.c_str(), text.size()))) return nullptr;
  return msgbuilder_convert(b, doc);
}

std::string write(const msg_t* msg, bool pretty) {
  jsonbuilder_scope jb;
  jsonbuilder_lock(jb);
  const string_t& text = jsonbuilder_convert(jb, msg, pretty);
  std::string out(string_cstr(text), string_length(text));
  jsonbuilder_unlock(jb);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  register_names();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  json_scope doc;
  msgbuilder_t b1, b2, b3;
  msgbuilder_init(b1);
  msgbuilder_init(b2);
  msgbuilder_init(b3);

  msg_t* msg = read(doc, b1, input);
  if (msg) {
    if (b1.depth != 0 || msg_num_bytes(msg) > MAX_MESSAGE_BYTES) std::abort();
    if (msg_type(msg) != MSGTYPE_Unknown && !msg_validate(msg)) std::abort();
    tlfuzz::check_message(msg);
  }
  // An Array root has no message id, so its text names none and reads back refused.
  if (msg && msg_id(msg) != 0) {
    const std::string first = write(msg, size % 2 == 0);
    if (first.empty()) std::abort();
    msg_t* again = read(doc, b2, first);
    if (!again) std::abort();
    const std::string second = write(again, false);
    msg_t* third = read(doc, b3, second);
    if (!third || write(third, false) != second) std::abort();
  } else if (!msg && b1.is_locked && b1.depth != 0) {
    std::abort();  // a refusal leaves nothing open
  }

  for (msgbuilder_t* b : {&b1, &b2, &b3}) {
    if (b->is_locked) msgbuilder_unlock(*b);
    msgbuilder_term(*b);
  }
  return 0;
}
