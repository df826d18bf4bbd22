// Device ids: the identity of an attached camera device.
//
// A driver (USB, or the simulated cameras) lists one pnpid_t for every
// device it can serve; the transport manager compares the lists of two
// detections to find new and vanished devices. Two ids are the same device
// when their kinds and id texts are equal byte for byte; the path (where the
// device sits) and the port (which download pool serves it) take no part.
#pragma once

#include <cstdint>

#include "tl/core/enum.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"

namespace tl {

#define TL_TRANSPORTTYPE_LIST(X, P) X(P, USB, 0) X(P, WPD, 1) X(P, Test, 2) X(P, Unknown, 3)
TL_ENUM_DECLARE(transporttype, TRANSPORTTYPE, TL_TRANSPORTTYPE_LIST)

struct pnpid_t {
  transporttype_t type;
  string_t id;    // unique among attached devices; printed in log lines
  string_t path;  // USB: bus, port, address and port path
  int32_t port;   // download pool grouping: the USB bus number; -1 none
};

void pnpid_init(pnpid_t& id);
void pnpid_term(pnpid_t& id);
using pnpid_scope = scoped<pnpid_t, pnpid_init, pnpid_term>;
void pnpid_set(pnpid_t& id, const pnpid_t& other);
inline transporttype_t pnpid_type(const pnpid_t& id) { return id.type; }
inline const string_t& pnpid_id(const pnpid_t& id) { return id.id; }
inline const string_t& pnpid_path(const pnpid_t& id) { return id.path; }
inline int32_t pnpid_port(const pnpid_t& id) { return id.port; }
bool pnpid_eq(const pnpid_t& a, const pnpid_t& b);

}  // namespace tl
