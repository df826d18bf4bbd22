// The image thread: clears the previous run's thumbnail cache while it
// already serves DecodeImage, then serves DecodeImage alone.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "appenums.h"
#include "thread/workers.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/time.h"
#include "tl/image/cachedimage.h"
#include "tl/image/imageresource.h"

namespace fs = std::filesystem;

namespace {

const tl::string_t k_node_name = TL_STATIC_STRING("imagethread");
// How long the removal yields to the channel before each file.
constexpr int64_t CLEAR_YIELD_MS = 10;

// Sends the ack carrying the pinned ids; false when it could not be built or sent.
bool send_ack(imageserver_t& server, tl::msgnode_t& node, const tl::msg_t* request,
              const uint64_t (&textures)[IMAGE_NUM_LEVELS], uint64_t histogram) {
  tl::msgbuilder_t& b = server.builder;
  tl::msgbuilder_lock(b);
  bool ok = tl::msgbuilder_begin(b, tl::msg_id(request), tl::MSGDATATYPE_Object);
  for (int level = 0; ok && level < IMAGE_NUM_LEVELS; ++level)
    if (textures[level] != 0)
      ok = tl::msgbuilder_add(b, uint16_t(IMAGEFIELD_TextureID0 + level), (unsigned long long)textures[level]);
  if (ok && histogram != 0) ok = tl::msgbuilder_add(b, IMAGEFIELD_HistogramID, (unsigned long long)histogram);
  tl::msg_t* reply = nullptr;
  ok = ok && tl::msgbuilder_end(b, &reply) && tl::msgnode_sendack(node, request, reply);
  tl::msgbuilder_unlock(b);
  return ok;
}

// Pins that no ack carried away would stay in the cache for good.
void release_pins(const uint64_t (&textures)[IMAGE_NUM_LEVELS], uint64_t histogram) {
  for (uint64_t token : textures) {
    if (token == 0) continue;
    tl::imageresource_t h;
    tl::imageresource_init(h);
    tl::imageresource_unpin(h, token);
    tl::imageresource_term(h);
  }
  if (histogram != 0) {
    tl::histogramresource_t h;
    tl::histogramresource_init(h);
    tl::histogramresource_unpin(h, histogram);
    tl::histogramresource_term(h);
  }
}

void decode_image(imageserver_t& server, tl::msgnode_t& node, const tl::msg_t* request) {
  const tl::msgdata_t* root = tl::msg_data(request);
  tl::string_t path, uuid;
  tl::string_init(path);
  tl::string_init(uuid);
  unsigned max_size = 0;
  const bool complete = tl::msgdata_getref(root, nullptr, IMAGEFIELD_ImageFilename, path) &&
                        tl::msgdata_getref(root, nullptr, IMAGEFIELD_ImageUUID, uuid) &&
                        tl::msgdata_get(root, nullptr, IMAGEFIELD_MaxTextureSize, max_size);
  if (!complete) {
    tl::msgnode_sendnack(node, request, nullptr);
    tl::string_term(uuid);
    tl::string_term(path);
    return;
  }
  bool want[IMAGE_NUM_LEVELS] = {};
  for (int level = 0; level < IMAGE_NUM_LEVELS; ++level)
    tl::msgdata_get(root, nullptr, uint16_t(IMAGEFIELD_LoadTexture0 + level), want[level]);
  bool want_histogram = false;
  tl::msgdata_get(root, nullptr, IMAGEFIELD_GenerateHistogram, want_histogram);

  tl::filename_t source;
  tl::filename_init(source);
  tl::filename_set(source, path);
  tl::cachedimage_t pyramid;
  tl::cachedimage_init(pyramid);
  // Whatever could be loaded or decoded is served; a failure shows as fewer ids.
  tl::cachedimage_load(pyramid, server.cache_dir, source, uuid, max_size);
  uint64_t histogram = want_histogram ? tl::cachedimage_pin_histogram(pyramid) : 0;
  uint64_t textures[IMAGE_NUM_LEVELS] = {};
  for (int level = 0; level < IMAGE_NUM_LEVELS; ++level)
    if (want[level]) textures[level] = tl::cachedimage_pin_texture(pyramid, level);
  tl::cachedimage_term(pyramid);
  tl::string_term(uuid);
  tl::string_term(path);

  if (!send_ack(server, node, request, textures, histogram)) {
    release_pins(textures, histogram);
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Image, "decoded image not delivered, pins released: %s",
                   tl::filename_cstr(source));
    tl::msgnode_sendnack(node, request, nullptr);
  }
  tl::filename_term(source);
}

// Every file under the cache folder, sorted. Taken before any request is
// served, so no pyramid of this run is ever among them; one pass over the
// folder and one sort keep it short next to a decode.
void list_cache(const tl::dirname_t& cache_dir, std::vector<std::string>& files) {
  std::error_code ec;
  const fs::path root(std::string(tl::dirname_cstr(cache_dir), tl::string_length(tl::dirname_str(cache_dir))));
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_directory(type_ec)) files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
}

// Deletes every file the previous run left in the cache, yielding to the
// channel before each one so that requests are served meanwhile.
void clear_cache(const tl::dirname_t& cache_dir) {
  std::vector<std::string> files;
  list_cache(cache_dir, files);
  const uint64_t count = files.size();
  if (count == 0) {
    tl::filesys_delete(cache_dir);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Image, "scheduling removal of %llu cached images",
                 (unsigned long long)count);
  for (const std::string& file : files) {
    tl::msgchannel_pump(CLEAR_YIELD_MS, tl::TIMEUNIT_Milliseconds);
    if (tl::msgchannel_eom()) break;
    tl::log_writef(tl::LOGLEVEL_Verbose, tl::LOGMODULE_Image, "deleting stale image cache: %s", file.c_str());
    tl::filesys_delete(tl::string_make(file.c_str()));
  }
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Image, "image cache cleared in %.2f secs",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

void imageserver_init(imageserver_t& obj) {
  tl::msgbuilder_init(obj.builder);
  tl::dirname_init(obj.cache_dir);
  tl::dirname_set(obj.cache_dir, tl::get_datadir(), "cache");
}

void imageserver_term(imageserver_t& obj) {
  tl::dirname_term(obj.cache_dir);
  tl::msgbuilder_term(obj.builder);
}

void imageserver_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* user) {
  imageserver_t& server = *static_cast<imageserver_t*>(user);
  if (tl::msg_type(msg) != tl::MSGTYPE_Request) {
    TL_ASSERT(false);
    return;
  }
  if (tl::msg_id(msg) != IMAGEMSG_DecodeImage) {
    TL_ASSERT(false);
    tl::msgnode_sendnack(node, msg, nullptr);
    return;
  }
  decode_image(server, node, msg);
}

void imagenode_thread(void* ctx) {
  if (!TL_ASSERT(ctx != nullptr)) return;
  workerargs_t& args = *static_cast<workerargs_t*>(ctx);
  if (!TL_ASSERT(args.node != nullptr)) return;
  imageserver_t server;
  imageserver_init(server);
  tl::msgchannel_setname(tl::msgnode_id(*args.node), k_node_name);
  tl::msgnode_attach(*args.node, imageserver_handle, &server);
  clear_cache(server.cache_dir);
  while (!tl::msgchannel_eom()) tl::msgchannel_pump(0, tl::TIMEUNIT_Infinite);
  imageserver_term(server);
  tl::msgnode_detach(*args.node);
}
