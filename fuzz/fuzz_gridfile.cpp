// Any bytes as the grid's files: loaded as the camera database (migrated or
// not, by the first byte) and restored as a photo record file (with
// persistPhotos on or off, by the same byte), by a grid whose local node
// answers on this thread. Everything is written inside one temporary folder.
// An assertion aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"
#include "tl/core/config.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/msgnode.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridfile.h"

namespace {

using namespace tl;

std::string g_root;
grid_t* g_grid = nullptr;
msgnode_t g_camera;
unsigned g_runs = 0;

void camera_ack(msgnode_t& node, const msg_t* msg, void*) {
  if (msg_type(msg) == MSGTYPE_Request) msgnode_sendack(node, msg, nullptr);
}

// A fresh grid now and then keeps the records a long run makes bounded.
void renew_grid() {
  if (g_grid) {
    gridnode_detach(*grid_local_node(*g_grid));
    msgchannel_pump(0, TIMEUNIT_Zero);
    grid_close(*g_grid);
    grid_term(*g_grid);
    delete g_grid;
  }
  g_grid = new grid_t;
  grid_init(*g_grid);
  grid_set_local_address(*g_grid, string_make("127.0.0.1"), string_make("tcp://127.0.0.1:5555"));
  dirname_set(g_grid->photo_dir, string_make((g_root + "/photos").c_str()));
  string_set(g_grid->options.camera.download_path, (g_root + "/download").c_str());
  grid_open(*g_grid);
  gridnode_attach(*grid_local_node(*g_grid), g_grid->local_endpoint, msgnode_id(g_camera), nullptr, nullptr, nullptr);
  msgchannel_pump(0, TIMEUNIT_Zero);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  debug_set_assert_hook(
      [](const char* text, void*) {
        std::fprintf(stderr, "%s\n", text);
        std::abort();
      },
      nullptr);
  char folder[] = "/tmp/tlfuzz-gridfile-XXXXXX";
  if (!mkdtemp(folder)) std::abort();
  g_root = folder;
  static config_t cap;
  config_init(cap);
  config_register(cap, string_make("tlcamera.grid_max_nodes"), string_make("64"));
  config_set(cap, string_make("64"));
  msgnode_init(g_camera);
  msgnode_attach(g_camera, camera_ack, nullptr);
  renew_grid();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (++g_runs % 256 == 0) renew_grid();
  tlfuzz::input bytes(data, size);
  const bool flag = size > 0 && (data[0] & 1);
  filename_t file;
  filename_init(file);

  filename_set(file, string_make((g_root + "/vistrel4_db.json").c_str()));
  filesys_save(file, bytes, 0);
  grid_load(*g_grid, file, flag);

  g_grid->options.persist_photos = flag;
  filename_set(file, string_make((g_root + "/photos/record.json").c_str()));
  filesys_save(file, bytes, FILEFLAG_CreateDir);
  grid_restore(*g_grid);
  for (int i = 0; i < 16 && stringarray_size(g_grid->restore_files) > 0; ++i) grid_restore_update(*g_grid);
  msgchannel_pump(0, TIMEUNIT_Zero);
  filesys_delete(g_grid->photo_dir);
  filename_term(file);
  return 0;
}
