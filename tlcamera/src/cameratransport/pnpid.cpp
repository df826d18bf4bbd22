// Device ids and the transport kinds.
#include "tl/camera/pnpid.h"

#include <cstring>

namespace tl {

// Defines the transport kind's enum functions and the life cycle, copying and comparison of a
// device id.
TL_ENUM_DEFINE(transporttype, TRANSPORTTYPE, TL_TRANSPORTTYPE_LIST, Plain)

void pnpid_init(pnpid_t& id) {
  id.type = TRANSPORTTYPE_Unknown;
  string_init(id.id);
  string_init(id.path);
  id.port = -1;
}

void pnpid_term(pnpid_t& id) {
  string_term(id.id);
  string_term(id.path);
  id.type = TRANSPORTTYPE_Unknown;
  id.port = -1;
}

void pnpid_set(pnpid_t& id, const pnpid_t& other) {
  if (&id == &other) return;
  id.type = other.type;
  string_set(id.id, other.id);
  string_set(id.path, other.path);
  id.port = other.port;
}

// Compares type and id text only, so a device seen at another path or port still matches. Two
// empty ids of one type are equal.
bool pnpid_eq(const pnpid_t& a, const pnpid_t& b) {
  if (a.type != b.type) return false;
  const size_t n = string_length(a.id);
  return n == string_length(b.id) && (n == 0 || std::memcmp(string_cstr(a.id), string_cstr(b.id), n) == 0);
}

}  // namespace tl
