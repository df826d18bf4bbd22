// Messages as the camera server's and the grid's tests handle them: whole
// messages held by value, messages built the way a peer would build them, and
// readers of their fields.
#pragma once

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "camera_test_support.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/string.h"

namespace cameratest {

constexpr auto BOUND = std::chrono::seconds(30);

// A whole message copied into 8-byte aligned words.
struct message_t {
  std::vector<uint64_t> words;
  tl::msg_t* get() { return reinterpret_cast<tl::msg_t*>(words.data()); }
  const tl::msg_t* get() const { return reinterpret_cast<const tl::msg_t*>(words.data()); }
  const tl::msgdata_t* data() const { return tl::msg_data(get()); }
};

inline message_t copy_of(const tl::msg_t* msg) {
  message_t m;
  m.words.assign((tl::msg_num_bytes(msg) + 7) / 8, 0);
  std::memcpy(m.words.data(), msg, tl::msg_num_bytes(msg));
  return m;
}

// A message of `type` and `id` whose root the fill writes; `root` may also be
// an Array, as a faulty peer might send.
inline message_t build(uint16_t id, tl::msgtype_t type, const std::function<void(tl::msgbuilder_t&)>& fill,
                       tl::msgdatatype_t root = tl::MSGDATATYPE_Object) {
  tl::msgbuilder_t b;
  tl::msgbuilder_init(b);
  tl::msgbuilder_lock(b);
  tl::msgbuilder_begin(b, id, root);
  if (fill) fill(b);
  tl::msg_t* msg = nullptr;
  tl::msgbuilder_end(b, &msg);
  message_t m;
  if (msg) {
    msg->msg_type = uint32_t(type);
    m = copy_of(msg);
  }
  tl::msgbuilder_unlock(b);
  tl::msgbuilder_term(b);
  return m;
}

// A bare header of `id`.
inline message_t header_only(uint16_t id, tl::msgtype_t type) {
  message_t m;
  m.words.assign(sizeof(tl::msg_t) / 8, 0);
  m.get()->marker = tl::MSG_MARKER;
  m.get()->num_bytes = sizeof(tl::msg_t);
  m.get()->msg_id = id;
  m.get()->msg_type = uint32_t(type);
  return m;
}

// The reply a peer sends to a request that reached it.
inline message_t reply_to(const tl::msg_t* request, bool nack) {
  message_t r = header_only(tl::msg_id(request), tl::MSGTYPE_Reply);
  r.get()->seq_num = tl::msg_seq_num(request);
  r.get()->user_id = tl::msg_user_id(request);
  r.get()->flags = nack ? tl::MSGFLAG_Nack : 0;
  r.get()->dst_session = tl::msg_src_session(request);
  return r;
}

inline void add_keys(tl::msgbuilder_t& b, uint16_t field, const std::vector<std::string>& keys) {
  tl::stringarray_t list;
  tl::stringarray_init(list);
  for (const std::string& k : keys) tl::stringarray_append(list, k.c_str());
  tl::msgbuilder_add(b, field, list);
  tl::stringarray_term(list);
}

inline void add_text(tl::msgbuilder_t& b, uint16_t field, const std::string& value) {
  tl::msgbuilder_add(b, field, text(value));
}

// The fields of a message's root: ids in order.
inline std::vector<uint16_t> field_ids(const tl::msgdata_t* root) {
  std::vector<uint16_t> ids;
  for (const tl::msgdata_t* n = tl::msgdata_next(root, nullptr); n; n = tl::msgdata_next(root, n))
    ids.push_back(tl::msgdata_field(n));
  return ids;
}

inline std::string str_field(const tl::msgdata_t* root, uint16_t field) {
  tl::string_t v;
  tl::string_init(v);
  const bool ok = tl::msgdata_get(root, nullptr, field, v);
  std::string out = ok ? s(v) : std::string("<absent>");
  tl::string_term(v);
  return out;
}

inline std::vector<std::string> keys_field(const tl::msgdata_t* root, uint16_t field) {
  tl::stringarray_t v;
  tl::stringarray_init(v);
  std::vector<std::string> out;
  if (tl::msgdata_get(root, nullptr, field, v))
    for (size_t i = 0; i < tl::stringarray_size(v); ++i) out.push_back(s(tl::stringarray_get(v, i)));
  tl::stringarray_term(v);
  return out;
}

}  // namespace cameratest
