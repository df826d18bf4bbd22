// Any bytes as a GRID message from a peer: interpreted and validated as the
// transport does, then dispatched twice: by a grid with handlers that read
// every selection encoding (making records on the peer's word, within its
// caps) and every data list, and by a grid with the program's own handlers,
// its peer attached and Ready and its camera thread answering on this
// thread, so forwarded requests, replies, Synchronise lists and record
// updates all run. An assertion aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support.h"
#include "tl/core/config.h"
#include "tl/core/debug.h"
#include "tl/core/msg.h"
#include "tl/core/msgnode.h"
#include "tl/core/msgsocket.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"

namespace {

using namespace tl;

void read_all(grid_t& grid, const msgdata_t* data, bool create) {
  gridmsg_get_cameraselection(grid, data, grid.camera_selection, create);
  gridmsg_get_nodeselection(grid, data, grid.node_selection, create);
  gridmsg_get_photoselection(grid, data, grid.photo_selection, create);
  if (grid.camera_selection.mode != CAMERASELECTION_None && grid.camera_selection.mode < CAMERASELECTION_Unknown)
    grid_computelist(grid, grid.camera_selection, grid.camera_list);
}

void on_request(grid_t& grid, gridnode_t&, const msg_t* msg, task_t<msg_t>* task) {
  read_all(grid, msg_data(msg), false);
  if (task_decr(task, true)) gridmsg_send_reply(grid, task);
}

void on_event(grid_t& grid, gridnode_t& node, const msg_t* msg) {
  const msgdata_t* data = msg_data(msg);
  read_all(grid, data, true);
  if (!data || msgdata_type(data) != MSGDATATYPE_Object) return;
  for (const msgdata_t* f = msgdata_next(data, nullptr); f; f = msgdata_next(data, f))
    gridmsg_handle_data(grid, node, f);
}

bool on_data(grid_t& grid, gridnode_t&, const msgdata_t* data) {
  read_all(grid, data, true);
  return true;
}

gridhandlers_t make_table() {
  gridhandlers_t t{};
  for (gridmsghandler_t& h : t.msgs) {
    h.request = on_request;
    h.event = on_event;
  }
  t.camera_data = t.options_data = t.photo_data = t.node_data = on_data;
  return t;
}
const gridhandlers_t g_table = make_table();

grid_t* g_grid = nullptr;
gridnode_t* g_peer = nullptr;
unsigned g_runs = 0;

// The program's handlers: a camera thread stand-in that acks every request
// at once, and a peer whose socket swallows what is sent to it.
grid_t* g_real = nullptr;
gridnode_t* g_real_peer = nullptr;
msgnode_t g_camera;

void camera_ack(msgnode_t& node, const msg_t* msg, void*) {
  if (msg_type(msg) == MSGTYPE_Request) msgnode_sendack(node, msg, nullptr);
}
bool swallow(msgsocket_t&, const msg_t*, void*) { return true; }

void renew_real() {
  if (g_real) {
    for (gridnode_t* n : g_real->nodes)
      if (n->target != 0) gridnode_detach(*n);
    msgchannel_pump(0, TIMEUNIT_Zero);
    grid_close(*g_real);
    grid_term(*g_real);
    delete g_real;
  } else {
    msgnode_init(g_camera);
    msgnode_attach(g_camera, camera_ack, nullptr);
  }
  g_real = new grid_t;
  grid_init(*g_real);
  grid_set_local_address(*g_real, string_make("127.0.0.1"), string_make("tcp://127.0.0.1:5555"));
  grid_open(*g_real);
  gridnode_attach(*grid_local_node(*g_real), g_real->local_endpoint, msgnode_id(g_camera), nullptr, nullptr, nullptr);
  g_real_peer = grid_find_node(*g_real, string_make("127.0.0.2"), true);
  static int handle = 0;
  gridnode_attach(*g_real_peer, string_make("tcp://127.0.0.2:5555"), 0, swallow, nullptr, &handle);
  g_real_peer->status = GRIDNODESTATUS_Ready;
  msgchannel_pump(0, TIMEUNIT_Zero);
}

// A fresh grid now and then keeps the records a long run makes bounded.
void renew_grid() {
  if (g_grid) {
    grid_close(*g_grid);
    grid_term(*g_grid);
    delete g_grid;
  }
  g_grid = new grid_t;
  grid_init(*g_grid);
  grid_set_local_address(*g_grid, string_make("127.0.0.1"), string_make("tcp://127.0.0.1:5555"));
  g_grid->handlers = &g_table;
  grid_open(*g_grid);
  g_peer = grid_find_node(*g_grid, string_make("127.0.0.2"), true);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  // No byte of a peer's message may raise an assertion: each one is a finding.
  debug_set_assert_hook(
      [](const char* text, void*) {
        std::fprintf(stderr, "%s\n", text);
        std::abort();
      },
      nullptr);
  static config_t caps[3];
  const char* keys[] = {"tlcamera.grid_max_nodes", "tlcamera.grid_max_cameras_per_node",
                        "tlcamera.grid_max_photos_per_node"};
  for (int i = 0; i < 3; ++i) {
    config_init(caps[i]);
    config_register(caps[i], string_make(keys[i]), string_make("64"));
    config_set(caps[i], string_make("64"));
  }
  renew_grid();
  renew_real();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const msg_t* msg = msg_interpret(static_cast<const void*>(data), size);
  if (!msg || !msg_validate(msg)) return 0;
  if (++g_runs % 512 == 0) {
    renew_grid();
    renew_real();
  }
  gridnode_handle(*g_peer, msg);
  // Answers the bytes addressed to an id of this thread wait in its loopbacks.
  msgchannel_pump(0, TIMEUNIT_Zero);
  // The bus stamps what it routes, so the real grid gets a copy of its own.
  static std::vector<uint64_t> copy;
  const uint32_t n = msg_num_bytes(msg);
  copy.assign((n + 7) / 8, 0);
  std::memcpy(copy.data(), msg, n);
  msgsocket_inject(g_real_peer->msgsocket, msgnode_id(g_real->grid_msgnode), reinterpret_cast<msg_t*>(copy.data()));
  msgchannel_pump(0, TIMEUNIT_Zero);
  return 0;
}
