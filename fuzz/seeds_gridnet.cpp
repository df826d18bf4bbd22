// Writes the seed corpus of fuzz_gridnet with the message builder: the first
// byte picks the path (0 a message, 1 a datagram), as the target reads it.
// The messages come from session PEER_SESSION and name the target's pinned
// session as theirs, so they pass the session check and reach the grid; one
// names another session and is dropped as stale.
//   seeds_gridnet <corpus folder>   (the folder holding fuzz_gridnet/)
#include <string>
#include <vector>

#include "seeds.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/runtime.h"

using namespace tl;

namespace {

using bytes = std::vector<uint8_t>;

// GRID ids, as numbers: the core alone builds them here.
constexpr uint16_t NETWORK_DISCOVERY = 2000, NETWORK_PING = 2001, PHOTO_UPDATED = 2029, TRANSFER_PHOTO = 2033;
// Field ids are numbered apart from message ids, so a number may stand in both lists: 2000 is
// NETWORK_DISCOVERY when given to msgbuilder_begin and F_TIMESTAMP when given to msgbuilder_add.
constexpr uint16_t F_TIMESTAMP = 2000, F_ADDRESS = 2002, F_VERSION = 2003, F_OFFSET = 2014, F_SIZE = 2013,
                   F_DATA = 2012, F_ENDPOINT = 2015, F_MODE = 2030;
constexpr uint16_t F_PHOTO_SELECTION = 1078, F_PHOTO_KEY = 1079;
constexpr uint16_t SHOOT = 2011, CAMERA_UPDATED = 2027, SYNCHRONISE = 2032, GET_CAMERA = 2050;
constexpr uint16_t F_CAMERA_SELECTION = 1016, F_CAMERA_KEY = 1017, F_CAMERA_STATUS = 1019, F_SYNC_VERSION = 2017;
// The target's pinned session (fuzz_gridnet.cpp), and the peer's own.
constexpr uint32_t FUZZ_SESSION = 1000, PEER_SESSION = 7;

// Returns one seed: the path byte, then the finished message byte for byte as it lies in memory.
// fill adds the fields that set a seed apart, after three that all seeds share; dst_session counts
// on path 0 only and is ignored for a datagram.
template <typename F>
bytes build(uint8_t path, uint16_t id, uint32_t type, F&& fill, uint32_t dst_session = FUZZ_SESSION) {
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msgbuilder_begin(b, id, MSGDATATYPE_Object);
  msgbuilder_add(b, F_ADDRESS, string_make("127.0.0.9"));
  msgbuilder_add(b, F_ENDPOINT, string_make("tcp://127.0.0.9:47001"));
  msgbuilder_add(b, F_MODE, string_make("P2P"));
  fill(b);
  msg_t* msg = nullptr;
  // If the message cannot be built, this one byte is all that is returned.
  bytes out{path};
  if (msgbuilder_end(b, &msg) && msg) {
    // The type is set on the finished message, not through the builder, and tells apart messages
    // of one id: TRANSFER_PHOTO has 0 in the request seed and 1 in the reply seed.
    msg->msg_type = type;
    if (path == 0) {
      msg->src_session = PEER_SESSION;
      msg->dst_session = dst_session;
    }
    // The bytes are copied into out before the builder is unlocked and ended, so the returned seed
    // does not depend on the builder's lifetime.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(msg);
    out.insert(out.end(), p, p + msg_num_bytes(msg));
  }
  msgbuilder_unlock(b);
  msgbuilder_term(b);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = tlseeds::corpus_folder(argc, argv, {"fuzz_gridnet"});
  // A wrong command line ends with status 2, before the runtime is started; a seed that could not
  // be written gives 1 at the end.
  if (dir.empty()) return 2;
  init();
  const std::string at = dir + "/fuzz_gridnet/";
  bool ok = true;
  // The write is the right-hand operand of &=, so it runs even after an earlier one failed: one
  // bad seed clears ok but does not keep the rest from being written.
  ok &= tlseeds::write(at + "ping", build(0, NETWORK_PING, 0,
                                          [](msgbuilder_t& b) { msgbuilder_add(b, F_TIMESTAMP, 1700000000000000ll); }));
  ok &= tlseeds::write(at + "photo_updated", build(0, PHOTO_UPDATED, 2, [](msgbuilder_t& b) {
                         msgbuilder_add(b, F_PHOTO_SELECTION, string_make("Single"));
                         msgbuilder_add(b, F_PHOTO_KEY, string_make("k1"));
                       }));
  ok &= tlseeds::write(at + "transfer_request", build(0, TRANSFER_PHOTO, 0, [](msgbuilder_t& b) {
                         msgbuilder_add(b, F_PHOTO_SELECTION, string_make("Single"));
                         msgbuilder_add(b, F_PHOTO_KEY, string_make("k1"));
                         msgbuilder_add(b, F_OFFSET, 0u);
                         msgbuilder_add(b, F_SIZE, 1000u);
                       }));
  // Answers the request above with the same key and offset 0, but brings 4 bytes where 1000 were
  // asked for: a JPEG start marker followed directly by the end marker.
  ok &= tlseeds::write(at + "transfer_reply", build(0, TRANSFER_PHOTO, 1, [](msgbuilder_t& b) {
                         msgbuilder_add(b, F_PHOTO_SELECTION, string_make("Single"));
                         msgbuilder_add(b, F_PHOTO_KEY, string_make("k1"));
                         msgbuilder_add(b, F_OFFSET, 0u);
                         const uint8_t raw[] = {0xFF, 0xD8, 0xFF, 0xD9};
                         buffer_t r = buffer_make(raw, sizeof raw);
                         msgbuilder_add(b, F_DATA, r);
                       }));
  ok &= tlseeds::write(at + "synchronise",
                       build(0, SYNCHRONISE, 0, [](msgbuilder_t& b) { msgbuilder_add(b, F_SYNC_VERSION, 0u); }));
  ok &= tlseeds::write(at + "shoot_all", build(0, SHOOT, 0, [](msgbuilder_t& b) {
                         msgbuilder_add(b, F_CAMERA_SELECTION, string_make("All"));
                       }));
  ok &= tlseeds::write(at + "get_camera", build(0, GET_CAMERA, 0, [](msgbuilder_t& b) {
                         msgbuilder_add(b, F_CAMERA_SELECTION, string_make("Single"));
                         msgbuilder_add(b, F_CAMERA_KEY, string_make("Nikon|D5300|1"));
                       }));
  ok &= tlseeds::write(at + "camera_updated", build(0, CAMERA_UPDATED, 2, [](msgbuilder_t& b) {
                         msgbuilder_add(b, F_CAMERA_SELECTION, string_make("Single"));
                         msgbuilder_add(b, F_CAMERA_KEY, string_make("Nikon|D5300|1"));
                         msgbuilder_add(b, F_CAMERA_STATUS, string_make("Ready"));
                       }));
  // Names a session after the pinned one: dropped as stale.
  const auto one_photo = [](msgbuilder_t& b) {
    msgbuilder_add(b, F_PHOTO_SELECTION, string_make("Single"));
    msgbuilder_add(b, F_PHOTO_KEY, string_make("k1"));
  };
  // Id, type and photo fields equal those of photo_updated; only the destination differs, 1001
  // instead of 1000, so the session check alone decides between the two seeds.
  ok &= tlseeds::write(at + "stale_photo_updated", build(0, PHOTO_UPDATED, 2, one_photo, FUZZ_SESSION + 1));
  ok &= tlseeds::write(at + "datagram", build(1, NETWORK_DISCOVERY, 2, [](msgbuilder_t& b) {
                         msgbuilder_add(b, F_TIMESTAMP, 1700000000000000ll);
                         msgbuilder_add(b, F_VERSION, string_make("v4.26"));
                       }));
  // Differs from the datagram before it in the version, v5.0 against v4.26, and in carrying no
  // timestamp.
  ok &= tlseeds::write(at + "datagram_other_major", build(1, NETWORK_DISCOVERY, 2, [](msgbuilder_t& b) {
                         msgbuilder_add(b, F_VERSION, string_make("v5.0"));
                       }));
  term();
  return ok ? 0 : 1;
}
