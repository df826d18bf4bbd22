// Shared helpers of the camera record tests: scoped records and messages.
#pragma once

#include <string>

#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/string.h"

namespace cameratest {

inline std::string s(const tl::string_t& v) { return std::string(tl::string_cstr(v), tl::string_length(v)); }

// A string_t holding a copy of the text (NUL bytes included).
struct text {
  tl::string_t v;
  explicit text(const std::string& t = std::string()) {
    tl::string_init(v);
    tl::string_set(v, t.data(), t.size());
  }
  ~text() { tl::string_term(v); }
  text(const text&) = delete;
  text& operator=(const text&) = delete;
  operator const tl::string_t&() const { return v; }
};

// One message built with a root Object; fill it through b, then root().
struct message {
  tl::msgbuilder_t b;
  tl::msg_t* msg = nullptr;
  message() {
    tl::msgbuilder_init(b);
    tl::msgbuilder_lock(b);
    tl::msgbuilder_begin(b, 1, tl::MSGDATATYPE_Object);
  }
  ~message() {
    tl::msgbuilder_unlock(b);
    tl::msgbuilder_term(b);
  }
  const tl::msgdata_t* root() {
    if (!msg && !tl::msgbuilder_end(b, &msg)) return nullptr;
    return tl::msg_data(msg);
  }
  std::string bytes() {
    root();
    const char* p = reinterpret_cast<const char*>(msg);
    return msg ? std::string(p, tl::msg_num_bytes(msg)) : std::string();
  }
  message(const message&) = delete;
  message& operator=(const message&) = delete;
};

}  // namespace cameratest
