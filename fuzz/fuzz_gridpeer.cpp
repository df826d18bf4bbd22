// Any bytes as a GRID message from a Ready peer of a populated grid: the
// program's handler table, a local node whose camera thread (a stand-in on
// this thread) acks every request, two peers, cameras and photos of both
// this computer and the peer, one photo saved in the download folder. The
// bytes are interpreted and validated as the transport does, then injected
// from the peer; a reply is first paired with the last request the grid sent
// the peer of that id (one is sent when there is none), so the reply handlers
// run too. Nothing may crash or assert; after every input the records stay
// within their caps, the options' folders are this computer's, and no file
// exists in the run's folder tree outside the data and download folders.
// fuzz_gridpeer.options gives each input a time-out.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "support.h"
#include "tl/camera/camerafield.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/msgsocket.h"
#include "tl/core/runtime.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"
#include "tl/grid/gridtask.h"

namespace fs = std::filesystem;
using namespace tl;

namespace {

constexpr uint64_t k_cap = 48;
const char* const k_peer = "127.0.0.2";
const char* const k_sentinel_text = "not to be touched";

// The run's folders: root/up/work holds the data folder's home and the
// download folder; the sentinels beside them and above them would catch a
// write that climbed out.
std::string g_root, g_work, g_home, g_download, g_photos, g_log;
std::vector<std::string> g_sentinels;

grid_t* g_grid = nullptr;
gridnode_t* g_peer = nullptr;
msgnode_t g_camera;
unsigned g_runs = 0;
size_t g_cameras = 0, g_photos_made = 0;

// The last request of each id the grid sent the peer, to pair replies with.
struct sent_t {
  bool valid;
  uint32_t seq_num, user_id, src_session;
};
sent_t g_sent[GRIDMSG_NUM_IDS];

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "grid peer finding: %s\n", what.c_str());
  std::abort();
}

void camera_ack(msgnode_t& node, const msg_t* msg, void*) {
  if (msg_type(msg) == MSGTYPE_Request) msgnode_sendack(node, msg, nullptr);
}

bool wire(msgsocket_t&, const msg_t* msg, void*) {
  const uint16_t id = msg_id(msg);
  if (msg_type(msg) == MSGTYPE_Request && id >= GRIDMSG_NetworkDiscovery && id < GRIDMSG_Unknown)
    g_sent[id - GRIDMSG_NetworkDiscovery] = {true, msg_seq_num(msg), msg_user_id(msg), msg_src_session(msg)};
  return true;
}

void scan_camera(grid_t& grid, gridnode_t& owner, const char* key) {
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msgbuilder_begin(b, GRIDMSG_CameraUpdated, MSGDATATYPE_Object);
  msgbuilder_add(b, CAMERAFIELD_CameraSelection, string_make("Single"));
  msgbuilder_add(b, CAMERAFIELD_CameraKey, string_make(key));
  msgbuilder_add(b, CAMERAFIELD_CameraStatus, string_make("Ready"));
  msgbuilder_add(b, CAMERAFIELD_CameraGroup, string_make("rig"));
  if (owner.is_network) msgbuilder_add(b, GRIDFIELD_NodeKey, owner.key);
  msg_t* m = nullptr;
  if (msgbuilder_end(b, &m) && m) {
    grid.event_node = &owner;
    if (gridcamera_t* c = grid_find_camera(grid, string_make(key), true))
      gridcamera_scan_msg(grid, c, owner, msg_data(m));
    grid.event_node = nullptr;
  }
  msgbuilder_unlock(b);
  msgbuilder_term(b);
}

gridphoto_t* scan_photo(grid_t& grid, gridnode_t& owner, const char* key, const char* camera, unsigned sequence) {
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msgbuilder_begin(b, GRIDMSG_PhotoUpdated, MSGDATATYPE_Object);
  msgbuilder_add(b, CAMERAFIELD_PhotoSelection, string_make("Single"));
  msgbuilder_add(b, CAMERAFIELD_PhotoKey, string_make(key));
  msgbuilder_add(b, CAMERAFIELD_CameraKey, string_make(camera));
  msgbuilder_add(b, CAMERAFIELD_PhotoSequenceNum, sequence);
  msgbuilder_add(b, CAMERAFIELD_PhotoStorageID, 65537u);
  msgbuilder_add(b, CAMERAFIELD_PhotoLocation, string_make("Camera"));
  msgbuilder_add(b, CAMERAFIELD_PhotoFormat, string_make("JPEG"));
  if (owner.is_network) msgbuilder_add(b, GRIDFIELD_NodeKey, owner.key);
  msg_t* m = nullptr;
  gridphoto_t* p = nullptr;
  if (msgbuilder_end(b, &m) && m) {
    grid.event_node = &owner;
    p = grid_find_photo(grid, string_make(key), true);
    if (p) gridphoto_scan_msg(grid, p, owner, msg_data(m));
    grid.event_node = nullptr;
  }
  msgbuilder_unlock(b);
  msgbuilder_term(b);
  return p;
}

void write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) finding("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void drop_grid() {
  if (!g_grid) return;
  for (gridnode_t* n : g_grid->nodes)
    if (n->target != 0 || msgsocket_is_attached(n->msgsocket)) gridnode_detach(*n);
  msgchannel_pump(0, TIMEUNIT_Zero);
  grid_close(*g_grid);
  grid_term(*g_grid);
  delete g_grid;
  g_grid = nullptr;
}

void make_grid() {
  drop_grid();
  std::memset(g_sent, 0, sizeof g_sent);
  g_grid = new grid_t;
  grid_t& grid = *g_grid;
  grid_init(grid);
  grid_set_local_address(grid, string_make("127.0.0.1"), string_make("tcp://127.0.0.1:5555"));
  grid_open(grid);
  cameraoptions_t& o = grid.options.camera;
  string_set(o.download_path, g_download.c_str());
  string_set(o.fallback_path, g_download.c_str());
  string_set(o.application_name, "Fuzz Studio");
  dirname_set(grid.photo_dir, g_photos.c_str());
  gridnode_t& local = *grid_local_node(grid);
  gridnode_attach(local, grid.local_endpoint, msgnode_id(g_camera), nullptr, nullptr, nullptr);
  static int handle = 0;
  for (const char* key : {k_peer, "127.0.0.3"}) {
    gridnode_t* n = grid_find_node(grid, string_make(key), true);
    if (!n) finding("no peer record");
    gridnode_attach(*n, string_make((std::string("tcp://") + key + ":5555").c_str()), 0, wire, nullptr, &handle);
    n->status = GRIDNODESTATUS_Ready;
  }
  g_peer = grid_find_node(grid, string_make(k_peer), false);
  scan_camera(grid, local, "Nikon|D5300|LOCAL1");
  scan_camera(grid, local, "Canon|EOS R5|LOCAL2");
  scan_camera(grid, *g_peer, "Sony|ILCE-7M3|PEER1");
  if (gridphoto_t* p = scan_photo(grid, local, "local-photo-1", "Nikon|D5300|LOCAL1", 1)) {
    filename_set(p->photo.file, (g_download + "/local-photo-1.jpg").c_str());
    string_set(p->photo.name, "local-photo-1.jpg");
    p->is_saved = true;
  }
  scan_photo(grid, local, "local-photo-2", "Canon|EOS R5|LOCAL2", 2);
  scan_photo(grid, *g_peer, "peer-photo-1", "Sony|ILCE-7M3|PEER1", 3);
  msgchannel_pump(0, TIMEUNIT_Zero);
  // What was made before any input: the caps count from here.
  g_peer->created_cameras = 0;
  g_peer->created_photos = 0;
  g_cameras = array_size(grid.cameras);
  g_photos_made = array_size(grid.photos);
}

// The files an input may have changed, as they were.
void restore_files() {
  std::error_code ec;
  fs::create_directories(g_download, ec);
  if (!fs::exists(g_download + "/local-photo-1.jpg", ec))
    write_file(g_download + "/local-photo-1.jpg", "\xFF\xD8\xFF\xD9");
  if (!fs::exists(g_log, ec)) write_file(g_log, "a short log\n");
}

bool under(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

void check_after_input() {
  grid_t& grid = *g_grid;
  // Records within their caps.
  uint64_t network = 0;
  for (const gridnode_t* n : grid.nodes) {
    if (!n->is_network) continue;
    network += 1;
    if (n->created_cameras > k_cap || n->created_photos > k_cap) finding("a peer made more records than its cap");
  }
  if (network > k_cap) finding("more network nodes than the cap");
  if (array_size(grid.cameras) > g_cameras + k_cap || array_size(grid.photos) > g_photos_made + k_cap)
    finding("more records than the caps allow");
  // This computer's folders stay its own.
  const cameraoptions_t& o = grid.options.camera;
  if (!string_eq(o.download_path, g_download.c_str()) || !string_eq(o.fallback_path, g_download.c_str()))
    finding("a peer changed the download folders");
  // No file outside the data and download folders (and the log).
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(g_root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string path = it->path().string();
    if (it->is_directory(ec)) {
      if (path == g_root + "/up" || path == g_work || path == g_home || under(path, g_home) || path == g_download ||
          under(path, g_download) || path == g_photos || under(path, g_photos))
        continue;
      finding("a folder outside the run's folders: " + path);
    }
    bool known = false;
    for (const std::string& s : g_sentinels) known = known || s == path;
    if (known || under(path, g_home) || under(path, g_download) || under(path, g_photos) || path == g_log) continue;
    finding("a file outside the data and download folders: " + path);
  }
  if (ec) finding("cannot list " + g_root + ": " + ec.message());
  for (const std::string& s : g_sentinels) {
    FILE* f = std::fopen(s.c_str(), "rb");
    char text[64] = {};
    const size_t n = f ? std::fread(text, 1, sizeof text - 1, f) : 0;
    if (f) std::fclose(f);
    if (std::string(text, n) != k_sentinel_text) finding("a sentinel changed: " + s);
  }
  // Saved peer logs do not pile up over a long run.
  for (auto& entry : fs::directory_iterator(dirname_cstr(get_datadir()), ec))
    if (entry.path().filename().string().rfind("vistrel4_log_", 0) == 0) fs::remove(entry.path(), ec);
}

// A reply carries the pairing of the last request of its id, sent now when
// there is none, so the bus matches it to the peer.
void pair_reply(msg_t* m) {
  const uint16_t id = msg_id(m);
  if (id < GRIDMSG_NetworkDiscovery || id >= GRIDMSG_Unknown) return;
  sent_t& sent = g_sent[id - GRIDMSG_NetworkDiscovery];
  if (!sent.valid) {
    gridnodeselection_t sel;
    gridnodeselection_init(sel);
    sel.mode = GRIDNODESELECTIONMODE_Single;
    sel.node = g_peer;
    if (id == GRIDMSG_TransferLog) gridtask_transfer_log(*g_grid, sel);
    if (id == GRIDMSG_NetworkPing) gridtask_ping(*g_grid);
    if (id == GRIDMSG_Synchronise && !g_peer->is_synchronising) gridtask_synchronise(*g_grid, g_peer);
    gridnodeselection_term(sel);
  }
  if (!sent.valid) return;
  m->seq_num = sent.seq_num;
  m->user_id = sent.user_id;
  m->dst_session = sent.src_session;
  sent.valid = false;
}

std::string make_dir(const std::string& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) finding("cannot make " + path);
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char root[] = "/tmp/fuzz_gridpeer.XXXXXX";
  if (!mkdtemp(root)) finding("no temporary folder");
  g_root = root;
  // The run's tree goes with the process; a finding's run keeps it to look at.
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(g_root, ec);
  });
  g_work = make_dir(g_root + "/up/work");
  g_home = make_dir(g_work + "/home");
  g_download = make_dir(g_work + "/download");
  g_photos = g_work + "/photos";
  g_log = g_work + "/vistrel4_log.txt";
  for (const std::string& s : {g_root + "/sentinel.txt", g_root + "/up/sentinel.txt", g_work + "/sentinel.txt"}) {
    write_file(s, k_sentinel_text);
    g_sentinels.push_back(s);
  }
  // The data folder and the temporary folder inside the run's tree.
  setenv("HOME", g_home.c_str(), 1);
  setenv("XDG_DATA_HOME", g_home.c_str(), 1);
  setenv("TMPDIR", g_home.c_str(), 1);
  tlfuzz::init_runtime();
  configure(string_make("Vistrel 4"), string_make("v4.26"), 0);
  if (!under(dirname_cstr(get_datadir()), g_home)) finding("the data folder is not the run's");
  filename_set(get_context().logfile, g_log.c_str());
  static config_t caps[3];
  const char* keys[] = {"tlcamera.grid_max_nodes", "tlcamera.grid_max_cameras_per_node",
                        "tlcamera.grid_max_photos_per_node"};
  for (int i = 0; i < 3; ++i) {
    config_init(caps[i]);
    config_register(caps[i], string_make(keys[i]), string_make("48"));
    config_set(caps[i], string_make("48"));
  }
  msgnode_init(g_camera);
  msgnode_attach(g_camera, camera_ack, nullptr);
  restore_files();
  make_grid();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const msg_t* msg = msg_interpret(static_cast<const void*>(data), size);
  if (!msg || !msg_validate(msg)) return 0;
  // A fresh grid now and then, and whenever an input took the peer away.
  if (++g_runs % 256 == 0 || !msgsocket_is_attached(g_peer->msgsocket) || g_peer->status != GRIDNODESTATUS_Ready)
    make_grid();
  restore_files();
  static std::vector<uint64_t> copy;
  const uint32_t n = msg_num_bytes(msg);
  copy.assign((n + 7) / 8, 0);
  std::memcpy(copy.data(), msg, n);
  msg_t* m = reinterpret_cast<msg_t*>(copy.data());
  if (msg_type(m) == MSGTYPE_Reply) pair_reply(m);
  msgsocket_inject(g_peer->msgsocket, msgnode_id(g_grid->grid_msgnode), m);
  for (int i = 0; i < 4; ++i) msgchannel_pump(0, TIMEUNIT_Zero);
  check_after_input();
  return 0;
}
