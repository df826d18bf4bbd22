// The texture tracker (gputracker.h).
#include "gui/gpu/gputracker.h"

#include <algorithm>
#include <vector>

#include "appcontext.h"
#include "logic.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/gfx/gfx.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridphoto.h"

namespace {

// Setting names that gputracker_open registers. Their text values are parsed in
// gputracker_unload_unused and gputracker_load_pending, and only when the config reports itself
// stale.
const tl::string_t k_agelimit = TL_STATIC_STRING("tlvistrel.texture_agelimit");
const tl::string_t k_loadlimit = TL_STATIC_STRING("tlvistrel.texture_loadlimit");
// Grid photos' records looked at for release each frame.
constexpr uint64_t GPUTRACKER_SWEEP_SLOTS = 256;

// Default for the imagenode seam. A null logic or a null node gives 0, which
// gputracker_load_pending takes as nowhere to send.
uint32_t logic_image_node(void*) {
  appcontext_scope ctx;
  logic_t* logic = appcontext_logic(ctx);
  tl::msgnode_t* node = logic ? logic_imagenode(*logic) : nullptr;
  return node ? tl::msgnode_id(*node) : 0;
}

// A decimal setting; false (value kept) when the text is not one.
bool parse_unsigned(const tl::string_t& text, uint32_t& out) {
  // Parsed at 64 bits first so that a number too large for the setting is refused, not wrapped:
  // "4294967296" returns false, where a bare cast would give 0.
  uint64_t v = 0;
  if (!tl::string_to_uint64(text, v) || v > UINT32_MAX) return false;
  out = uint32_t(v);
  return true;
}

void remove_at(tl::array_t<gpuphoto_t*>& list, uint64_t i) { tl::array_remove(list, i); }

// A grid photo's record that holds nothing and waits for nothing goes: the
// next frame that draws the photo makes it again, and a day of photos seen
// once in the filmstrip keeps no record each.
void release_if_idle(gputracker_t& obj, gpuphoto_t* p) {
  // File assets have no gridobj and leave here; their owners retire them through
  // gputracker_destroy_photo. A failed mark also keeps the record, since it would be lost with it.
  const tl::gridphoto_t* photo = p->gridobj;
  if (!photo || p->loaded != 0 || p->pending != 0 || p->requested != 0 || p->failed != 0) return;
  const uint64_t index = photo->index;
  // The slot must still hold this very record, or the lines below would clear a slot that belongs
  // to another one.
  if (index >= tl::array_size(obj.photos) || tl::array_get(obj.photos, index) != p) return;
  // A queued photo has a plain pointer in photos_pending that gputracker_load_pending will follow,
  // so its record must stay.
  for (const gpuphoto_t* q : obj.photos_pending)
    if (q == p) return;
  tl::array_get(obj.photos, index) = nullptr;
  gpuphoto_delete(p);
}

// Loaded photo levels that no view drew in its last frame, above the budget,
// go least recently used first. The budget is never less than what the views
// draw, so that a photo shown full screen before this one stays.
void trim_idle(gputracker_t& obj) {
  struct idle_t {
    int64_t timestamp;
    gpuphoto_t* photo;
    int level;
  };
  // Levels still uploading count as drawn, because gputexture_is_idle is false for them too.
  int64_t idle = 0, drawn = 0;
  for (gpuphoto_t* p : obj.photos_loaded)
    for (int i = 0; i < GPUPHOTO_NUM_LEVELS; ++i) {
      if (!(p->loaded & (1u << i))) continue;
      const gputexture_t& t = p->textures[i];
      (gputexture_is_idle(t) ? idle : drawn) += t.num_bytes;
    }
  // With 5 MiB drawn the budget is the fixed 16 MiB. With 40 MiB drawn it is 40 MiB, and 50 MiB of
  // idle levels shrink until at most 40 MiB are left.
  const int64_t budget = std::max(GPUTRACKER_IDLE_BYTES, drawn);
  if (idle <= budget) return;
  // Single levels are sorted, so one photo can lose an old level and keep a recent one. The
  // entries hold plain record pointers: no record may be deleted until the purge loop is done.
  std::vector<idle_t> levels;
  for (gpuphoto_t* p : obj.photos_loaded)
    for (int i = 0; i < GPUPHOTO_NUM_LEVELS; ++i)
      if ((p->loaded & (1u << i)) && gputexture_is_idle(p->textures[i]))
        levels.push_back(idle_t{p->textures[i].timestamp, p, i});
  std::sort(levels.begin(), levels.end(), [](const idle_t& a, const idle_t& b) { return a.timestamp < b.timestamp; });
  for (const idle_t& l : levels) {
    if (idle <= budget) break;
    // Read before the purge, so that the sum does not depend on what unloading leaves in the
    // texture.
    const int64_t bytes = l.photo->textures[l.level].num_bytes;
    if (gpuphoto_purge_level(*l.photo, l.level)) idle -= bytes;
  }
  // A photo left without levels leaves photos_loaded before release_if_idle may delete it, so the
  // list keeps no dangling pointer. The index stays put after a removal, because another entry may
  // now sit there.
  for (uint64_t i = 0; i < tl::array_size(obj.photos_loaded);) {
    gpuphoto_t* p = tl::array_get(obj.photos_loaded, i);
    if (p->loaded == 0) {
      remove_at(obj.photos_loaded, i);
      release_if_idle(obj, p);
    } else {
      ++i;
    }
  }
}

// Writes `at` only on a match, so callers must test the result before using it.
bool find(const tl::array_t<gpuphoto_t*>& list, const gpuphoto_t* p, uint64_t& at) {
  for (uint64_t i = 0; i < tl::array_size(list); ++i)
    if (tl::array_get(list, i) == p) {
      at = i;
      return true;
    }
  return false;
}

}  // namespace

void gputracker_init(gputracker_t& obj) {
  for (tl::array_t<gpuphoto_t*>* a :
       {&obj.photos, &obj.assets, &obj.photos_loaded, &obj.photos_pending, &obj.deleted_assets})
    tl::array_init(*a);
  tl::array_init(obj.cameras);
  tl::tasktracker_init(obj.tasks);
  tl::msgnode_init(obj.node);
  tl::msgbuilder_init(obj.builder);
  tl::config_init(obj.agelimit_config);
  tl::config_init(obj.loadlimit_config);
  // These two limits hold until the settings are first read, and max_texture_size below until the
  // device's own value is copied in.
  obj.agelimit = 0;
  obj.loadlimit = 4;
  obj.num_textures = obj.texture_bytes = obj.num_uploads = obj.upload_bytes = 0;
  obj.open = false;
  obj.max_texture_size = 4096;
  obj.frame_usec = 0;
  obj.sweep_at = 0;
  obj.imagenode = logic_image_node;
  obj.imagenode_user = nullptr;
  obj.grid = nullptr;
}

// Expects gputracker_close to have run if the tracker was opened: that call is what empties the
// lists and tasks asserted here.
void gputracker_term(gputracker_t& obj) {
  TL_ASSERT(!obj.open);
  for (tl::array_t<gpuphoto_t*>* a :
       {&obj.photos, &obj.assets, &obj.photos_loaded, &obj.photos_pending, &obj.deleted_assets}) {
    TL_ASSERT(tl::array_is_empty(*a));
    tl::array_term(*a);
  }
  TL_ASSERT(tl::array_is_empty(obj.cameras));
  tl::array_term(obj.cameras);
  TL_ASSERT(tl::array_is_empty(obj.tasks.tasks));
  tl::tasktracker_term(obj.tasks);
  tl::msgbuilder_term(obj.builder);
  tl::msgnode_term(obj.node);
  tl::config_term(obj.agelimit_config);
  tl::config_term(obj.loadlimit_config);
}

void gputracker_open(gputracker_t& obj) {
  // The assert's value is used as the condition, so a second open returns before it registers or
  // attaches anything again.
  if (!TL_ASSERT(!obj.open)) return;
  tl::config_register(obj.agelimit_config, k_agelimit, tl::string_make("10"));
  tl::config_register(obj.loadlimit_config, k_loadlimit, tl::string_make("4"));
  tl::msgchannel_setname(tl::msgnode_id(obj.node), tl::string_make("gpu"));
  // The node keeps the tracker's address as the handler's context, so obj must not move while it
  // is open.
  tl::msgnode_attach(obj.node, gputracker_handle, &obj);
  obj.open = true;
}

void gputracker_close(gputracker_t& obj) {
  if (!obj.open) return;
  const uint64_t in_flight = tl::array_size(obj.tasks.tasks);
  if (in_flight > 0) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "discarding %llu GPU photo requests",
                   (unsigned long long)in_flight);
    // Takes the last task each turn until none is left. Tasks point at photo records, so they go
    // before the records do.
    while (tl::array_not_empty(obj.tasks.tasks)) {
      tl::task_t<gpuphoto_t*>* task = tl::array_get(obj.tasks.tasks, tl::array_size(obj.tasks.tasks) - 1);
      tl::task_cancel(task);
      tl::tasktracker_discard(obj.tasks, task);
    }
  }
  // Uploads still pending point at texture records: they are released before
  // a record goes.
  tl::gfx_flush_releases();
  for (uint64_t i = 0; i < tl::array_size(obj.cameras); ++i) gpucamera_delete(tl::array_get(obj.cameras, i));
  for (uint64_t i = 0; i < tl::array_size(obj.photos); ++i) gpuphoto_delete(tl::array_get(obj.photos, i));
  for (uint64_t i = 0; i < tl::array_size(obj.deleted_assets); ++i)
    gpuphoto_delete(tl::array_get(obj.deleted_assets, i));
  // Live assets belong to their owners, who retire them before the last view goes.
  TL_ASSERT(tl::array_is_empty(obj.assets));
  for (uint64_t i = 0; i < tl::array_size(obj.assets); ++i) gpuphoto_delete(tl::array_get(obj.assets, i));
  tl::array_clear(obj.cameras);
  // photos_loaded and photos_pending hold second pointers to records owned by the other lists, so
  // they are emptied without deleting through them.
  for (tl::array_t<gpuphoto_t*>* a :
       {&obj.photos, &obj.assets, &obj.photos_loaded, &obj.photos_pending, &obj.deleted_assets})
    tl::array_clear(*a);
  tl::msgnode_detach(obj.node);
  obj.open = false;
}

// A record sits at its grid camera's own index, and skipped slots stay null: index 7 in an array
// of 3 appends 5 nulls.
gpucamera_t* gputracker_get_camera(gputracker_t& obj, tl::gridcamera_t* camera) {
  if (!camera) return nullptr;
  const uint64_t index = camera->index;
  while (tl::array_size(obj.cameras) < index + 1)
    if (!tl::array_append(obj.cameras, static_cast<gpucamera_t*>(nullptr))) return nullptr;
  // Taken after the array has grown, since an append could move the elements the reference points
  // into.
  gpucamera_t*& slot = tl::array_get(obj.cameras, index);
  if (!slot) {
    slot = gpucamera_new(&obj);
    if (!slot) return nullptr;
    slot->gridobj = camera;
  }
  TL_ASSERT(slot->gridobj == camera);
  return slot;
}

gpuphoto_t* gputracker_get_photo(gputracker_t& obj, tl::gridphoto_t* photo) {
  // A photo not saved yet gets no record, so callers must expect null.
  if (!photo || !photo->is_saved) return nullptr;
  const uint64_t index = photo->index;
  while (tl::array_size(obj.photos) < index + 1)
    if (!tl::array_append(obj.photos, static_cast<gpuphoto_t*>(nullptr))) return nullptr;
  gpuphoto_t*& slot = tl::array_get(obj.photos, index);
  // An empty slot may be new or one that release_if_idle cleared; either way the record is made
  // afresh.
  if (!slot) {
    slot = gpuphoto_new(&obj);
    if (!slot) return nullptr;
    gpuphoto_set_gridobj(*slot, photo);
  }
  TL_ASSERT(slot->gridobj == photo);
  return slot;
}

gpuphoto_t* gputracker_create_photo(gputracker_t& obj) {
  gpuphoto_t* p = gpuphoto_new(&obj);
  // An asset missing from the list would never be found again by gputracker_destroy_photo, so a
  // failed append deletes it at once.
  if (p && !tl::array_append(obj.assets, p)) {
    gpuphoto_delete(p);
    return nullptr;
  }
  return p;
}

void gputracker_destroy_photo(gputracker_t& obj, gpuphoto_t* photo) {
  if (!photo) return;
  uint64_t at = 0;
  if (!TL_ASSERT(find(obj.assets, photo, at))) return;
  // Retired, not deleted: its textures may still be on screen or uploading, and a reply may be on
  // its way. gputracker_unload_unused deletes it once that is over.
  remove_at(obj.assets, at);
  tl::array_append(obj.deleted_assets, photo);
}

bool gputracker_schedule_load(gputracker_t& obj, gpuphoto_t& photo) {
  // Both tests are strict, so a limit of 0 still lets one photo queue when nothing is outstanding.
  // On false the photo is not queued, and the caller has to ask again.
  if (tl::array_size(obj.photos_pending) > obj.loadlimit) return false;
  if (tl::msgnode_num_outstanding(obj.node) > obj.loadlimit) return false;
  return tl::array_append(obj.photos_pending, &photo);
}

void gputracker_load_pending(gputracker_t& obj) {
  // Checked before the early return, so a new limit is picked up on frames without queued photos
  // too. Text that does not parse leaves the old limit in force.
  if (tl::config_is_stale(obj.loadlimit_config)) {
    uint32_t v = 0;
    if (parse_unsigned(tl::config_value(obj.loadlimit_config), v)) obj.loadlimit = v;
  }
  if (tl::array_is_empty(obj.photos_pending)) return;
  const uint32_t image_node = obj.imagenode ? obj.imagenode(obj.imagenode_user) : 0;
  for (uint64_t i = 0; i < tl::array_size(obj.photos_pending); ++i) {
    gpuphoto_t* photo = tl::array_get(obj.photos_pending, i);
    if (!TL_ASSERT(photo != nullptr)) continue;
    TL_ASSERT(photo->gridobj == nullptr || photo->gridobj->photo.is_image);
    // The task remembers which photo asked. Its mapping travels with the request and lets
    // gputracker_handle find the task from the reply.
    tl::task_t<gpuphoto_t*>* task = tl::tasktracker_insort(obj.tasks);
    if (!task) {
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to create GPU photo request");
      // Photos before i have been dealt with already; those from i on are told that their request
      // is lost, because the queue is cleared below.
      for (uint64_t j = i; j < tl::array_size(obj.photos_pending); ++j)
        gpuphoto_request_lost(*tl::array_get(obj.photos_pending, j));
      break;
    }
    tl::task_obj(task) = photo;
    // The message is built in the shared builder, so the lock covers both the build and the send.
    tl::msgbuilder_lock(obj.builder);
    tl::msg_t* msg = nullptr;
    const bool built = gpuphoto_buildmsg(*photo, obj.builder, msg, obj.max_texture_size);
    const bool sent = built && image_node != 0 && tl::msgnode_sendrequest(obj.node, image_node, task->mapping, msg);
    tl::msgbuilder_unlock(obj.builder);
    // A sent request keeps its task, and its one reference, until the reply.
    if (!sent) {
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to send GPU photo request");
      // Asked for again by the next frame that needs it.
      gpuphoto_request_lost(*photo);
      tl::task_cancel(task);
      tl::tasktracker_discard(obj.tasks, task);
    }
  }
  // Sent or lost, no photo stays queued, so the next frame starts with an empty queue.
  tl::array_clear(obj.photos_pending);
}

void gputracker_handle(tl::msgnode_t& node, const tl::msg_t* msg, void* context) {
  if (!TL_ASSERT(msg != nullptr) || !TL_ASSERT(context != nullptr)) return;
  gputracker_t& obj = *static_cast<gputracker_t*>(context);
  if (!TL_ASSERT(tl::msg_type(msg) == tl::MSGTYPE_Reply)) return;
  tl::task_t<gpuphoto_t*>* task = tl::tasktracker_find_reply(obj.tasks, node, msg);
  if (!task) {
    // Stale, or discarded at close: nobody takes its pins.
    gpuphoto_release_pins(msg);
    return;
  }
  // A refusal is passed on to the task as a failure. When the photo does not get the message, its
  // pins are released here, as no texture will take them.
  if (tl::task_decr(task, !tl::msg_nack(msg))) {
    gpuphoto_t* photo = tl::task_obj(task);
    // The result decides whether the photo joins photos_loaded, the list that the age and budget
    // passes walk.
    if (gpuphoto_handlemsg(*photo, msg)) tl::array_append(obj.photos_loaded, photo);
  } else {
    gpuphoto_release_pins(msg);
  }
  tl::tasktracker_discard(obj.tasks, task);
}

void gputracker_unload_unused(gputracker_t& obj) {
  if (tl::config_is_stale(obj.agelimit_config))
    tl::string_to_int64(tl::config_value(obj.agelimit_config), obj.agelimit);
  // The limit is in seconds and the clock in microseconds: a limit of 10 puts the cutoff
  // 10,000,000 before now.
  const int64_t before = tl::time_usec() - obj.agelimit * 1000000;
  for (uint64_t i = 0; i < tl::array_size(obj.photos_loaded);) {
    gpuphoto_t* p = tl::array_get(obj.photos_loaded, i);
    if (gpuphoto_purge(*p, before)) {
      remove_at(obj.photos_loaded, i);
      release_if_idle(obj, p);
    } else {
      ++i;
    }
  }
  trim_idle(obj);
  // A photo the filmstrip passed while the load queue was full never loaded:
  // its record holds nothing either. A slice of the records each frame.
  const uint64_t n = tl::array_size(obj.photos);
  // Goes on where the last frame stopped and wraps at the end: 1000 slots take four frames.
  // Releasing a record nulls its slot without shortening the array, so n stays right.
  for (uint64_t k = 0; k < GPUTRACKER_SWEEP_SLOTS && n > 0; ++k, ++obj.sweep_at) {
    if (obj.sweep_at >= n) obj.sweep_at = 0;
    if (gpuphoto_t* p = tl::array_get(obj.photos, obj.sweep_at)) release_if_idle(obj, p);
  }
  for (uint64_t i = 0; i < tl::array_size(obj.deleted_assets);) {
    gpuphoto_t* asset = tl::array_get(obj.deleted_assets, i);
    // While a request is out, its task still points at the asset, so deleting it would leave the
    // reply a dangling pointer.
    if (gpuphoto_purge(*asset, 0) && asset->requested == 0) {
      remove_at(obj.deleted_assets, i);
      uint64_t at = 0;
      // A retired asset may still be listed as loaded; that entry must go before the record does.
      if (find(obj.photos_loaded, asset, at)) remove_at(obj.photos_loaded, at);
      gpuphoto_delete(asset);
    } else {
      ++i;
    }
  }
}

tl::grid_t* gputracker_grid(gputracker_t& obj) {
  // A grid set on the tracker takes precedence over the application's.
  if (obj.grid) return obj.grid;
  appcontext_scope ctx;
  return appcontext_grid(ctx);
}

void gpumetrics_init(gpumetrics_t& obj) {
  obj.timestamp = 0;
  obj.num_textures = 0;
  obj.texture_bytes = 0;
  tl::metricsvar_init(obj.uploads);
}

void gpumetrics_term(gpumetrics_t& obj) { tl::metricsvar_term(obj.uploads); }

void gpumetrics_update(gpumetrics_t& obj, const gputracker_t& tracker) {
  obj.num_textures = tracker.num_textures;
  obj.texture_bytes = tracker.texture_bytes;
  const int64_t now = tl::time_counter();
  const float elapsed = tl::time_compute_unitsf(now - obj.timestamp, tl::TIMEUNIT_Seconds);
  // The start of the interval moves once more than a second has passed: at 0.5 s it stays and
  // elapsed keeps growing, at 1.02 s it becomes now. The update below still gets the 1.02.
  if (elapsed > 1.0f) obj.timestamp = now;
  tl::metricsvar_update(obj.uploads, elapsed, uint64_t(tracker.num_uploads), uint64_t(tracker.upload_bytes));
}
