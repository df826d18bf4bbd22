// The camera context: shared numbering, options and the barcode camera filter.
//
// Lock order: the context's mutex, then a camera's metadata record (naming
// and the filter read the camera's name); nothing takes them the other way.
//
// The filter text comes from peers and API clients. It is compiled once, when
// the options change it, and outside the mutex, so a slow compile never holds
// up the download workers that name photos; a worker matches against a
// shared reference to the compiled filter, outside the mutex too.
#include "tl/camera/cameracontext.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "tl/camera/photofilename.h"
#include "tl/camera/photofolder.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/memory.h"
#include "tl/core/path.h"
#include "tl/core/regexp.h"

namespace tl {

struct cameracontextimpl_t {
  std::mutex mutex;
  uint32_t next_sequence_num;
  // Every number below it may be handed out without asking the store again.
  uint32_t reserved_sequence_num;
  bool top_reserved;  // the ceiling stored is the top: there is no higher one to store
  bool top_told;      // the Error for numbers at the top was written
  cameracontext_reserve_t reserve;
  void* reserve_user;
  // The recorder installed, and how many of its calls run outside the
  // mutex: one replaced is waited for by whoever replaced it.
  struct recorder_t {
    cameracontext_record_t fn;
    void* user;
    uint32_t running;
  };
  recorder_t* recorder;
  std::condition_variable recorded;
  uint32_t next_batch_num;
  cameraoptions_t options;
  string_t compiled_filter_text;
  regexp_t filter;  // empty until a text compiles
  // Unique photo names: the next suffix to try per folder, stem and
  // extension, under a mutex of its own (saving never waits for naming).
  std::mutex suffix_mutex;
  std::unordered_map<std::string, uint32_t> next_suffix;
  // The photo folder's owner's memory (photofolder.h), under the suffix mutex too.
  photofoldermemory_t photo_folder;
};

// Enough for every folder and stem a shoot uses at once; beyond it the
// hints start again (a forgotten hint costs time, never a photo).
constexpr size_t MAX_SUFFIX_HINTS = 4096;

namespace {

void* context_alloc() {
  void* p =
      memory_alloc(sizeof(cameracontextimpl_t), alignof(cameracontextimpl_t), CAMERACONTEXT_TAG, MEMFLAG_ZeroClear);
  if (!p) return nullptr;
  cameracontextimpl_t* c = new (p) cameracontextimpl_t;
  c->next_sequence_num = 1;
  c->reserved_sequence_num = 0;
  c->top_reserved = false;
  c->top_told = false;
  c->reserve = nullptr;
  c->reserve_user = nullptr;
  c->recorder = nullptr;
  c->next_batch_num = 1;
  cameraoptions_init(c->options);
  string_init(c->compiled_filter_text);
  regexp_init(c->filter);
  return c;
}

void context_free(void* p) {
  cameracontextimpl_t* c = static_cast<cameracontextimpl_t*>(p);
  delete c->recorder;
  regexp_term(c->filter);
  cameraoptions_term(c->options);
  string_term(c->compiled_filter_text);
  c->~cameracontextimpl_t();
  memory_decref(p);
}

cameracontextimpl_t* bound(cameracontext_t& ctx) {
  TL_ASSERT_MSG(ctx.impl != nullptr, "camera context handle is bound");
  return ctx.impl;
}

// The extension of a computed name read as a file name, with its dot.
void extension_of(const string_t& name, string_t& out) {
  const char* p = string_cstr(name);
  const size_t n = string_length(name);
  size_t start = n;
  while (start > 0 && p[start - 1] != '/' && p[start - 1] != '\\') --start;
  const size_t dot = start + name_ext_offset(p + start, n - start);
  string_set(out, p + dot, n - dot);
}

// Names a photo, under the context's mutex: its computed name from the
// filename expression, then its extension from that name.
void name_photo(cameracontextimpl_t& c, camera_t& camera, photo_t& photo, const string_t& barcode) {
  const camerametadata_t& meta = camerametadatarecord_value(camera.metadata);
  const cameraoptions_t& o = c.options;
  string_scope name;
  compute_photo_filename(name, o.filename_expression, o.application_name, photo.session_name, o.unique_tag, barcode,
                         meta.name, camera.serial_number, meta.group, photo.original_name, photo.extension,
                         photo.session_num, photo.sequence_num, photo.batch_num, o.vcard);
  string_set(photo.computed_name, name);
  extension_of(photo.computed_name, photo.extension);
}

// Called with the number a photo is about to carry, under the context's
// mutex: once it reaches the stored ceiling, a new ceiling is stored before
// the number goes anywhere. A store that fails is tried again one block on.
// At the top the ceiling is the top itself, stored once.
void reserve_sequence_num(cameracontextimpl_t& c, uint32_t n) {
  if (!c.reserve || n < c.reserved_sequence_num || c.top_reserved) return;
  const uint32_t ceiling = n >= CAMERACONTEXT_SEQUENCE_MAX - CAMERACONTEXT_SEQUENCE_BLOCK
                               ? CAMERACONTEXT_SEQUENCE_MAX
                               : n + CAMERACONTEXT_SEQUENCE_BLOCK;
  if (!c.reserve(c.reserve_user, ceiling))
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "failed to store the photo sequence number ceiling: %u",
               unsigned(ceiling));
  c.reserved_sequence_num = ceiling;
  c.top_reserved = ceiling == CAMERACONTEXT_SEQUENCE_MAX;
}

// The number the next photo carries, within 1 and the top.
void start_sequence_at(cameracontextimpl_t& c, uint32_t n) {
  c.next_sequence_num = n < 1 ? 1 : n > CAMERACONTEXT_SEQUENCE_MAX ? CAMERACONTEXT_SEQUENCE_MAX : n;
  // The next number handed out stores a ceiling above it.
  c.reserved_sequence_num = c.next_sequence_num;
  c.top_reserved = false;
  c.top_told = false;
}

// Hands out the next number; at the top it stays there.
uint32_t take_sequence_num(cameracontextimpl_t& c) {
  reserve_sequence_num(c, c.next_sequence_num);
  const uint32_t n = c.next_sequence_num;
  if (n < CAMERACONTEXT_SEQUENCE_MAX) {
    c.next_sequence_num = n + 1;
  } else if (!c.top_told) {
    c.top_told = true;
    log_writef(LOGLEVEL_Error, LOGMODULE_Camera,
               "photo sequence number is at its highest, %u: the photos that follow carry it too; set a lower "
               "number",
               unsigned(n));
  }
  return n;
}

void raise_batch_num(cameracontextimpl_t& c, const camera_t& camera) {
  if (camera.batch_num >= c.next_batch_num && camera.batch_num < UINT32_MAX) c.next_batch_num = camera.batch_num + 1;
}

// Compiles a filter text taken under the mutex and installs it, unless a
// later text was taken meanwhile (its own compile installs that one).
void update_filter(cameracontextimpl_t& c, const string_t& text) {
  regexp_t compiled;
  regexp_init(compiled);
  if (!regexp_compile(compiled, text)) {
    string_scope shown;
    regexp_log_text(shown, text);
    log_writef(LOGLEVEL_Error, LOGMODULE_App, "failed to compile barcode filter expression: %s", string_cstr(shown));
  }
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (string_eq(c.compiled_filter_text, text)) {
      regexp_swap(c.filter, compiled);
    }
  }
  // The filter replaced (or the one compiled too late) is freed outside the mutex.
  regexp_term(compiled);
}

}  // namespace

void cameracontext_init(cameracontext_t& ctx) {
  void* obj = register_context(CONTEXTSLOT_CameraContext, context_alloc, context_free);
  ctx.impl = static_cast<cameracontextimpl_t*>(obj);
}

void cameracontext_term(cameracontext_t& ctx) { ctx.impl = nullptr; }

void cameracontext_set_sequence_num(cameracontext_t& ctx, uint32_t n) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  start_sequence_at(*c, n);
}

void cameracontext_set_reserve(cameracontext_t& ctx, cameracontext_reserve_t fn, void* user) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->reserve = fn;
  c->reserve_user = user;
  c->reserved_sequence_num = c->next_sequence_num;
  c->top_reserved = false;
}

bool cameracontext_store_next_sequence_num(cameracontext_t& ctx) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return false;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (!c->reserve || !c->reserve(c->reserve_user, c->next_sequence_num)) return false;
  c->reserved_sequence_num = c->next_sequence_num;
  c->top_reserved = false;
  return true;
}

void cameracontext_set_recorder(cameracontext_t& ctx, cameracontext_record_t fn, void* user) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return;
  cameracontextimpl_t::recorder_t* next = nullptr;
  if (fn) {
    next = new (std::nothrow) cameracontextimpl_t::recorder_t{fn, user, 0};
    if (!next) log_writef(LOGLEVEL_Error, LOGMODULE_Camera, "photo recorder not installed: out of memory");
  }
  std::unique_lock<std::mutex> lock(c->mutex);
  cameracontextimpl_t::recorder_t* old = c->recorder;
  c->recorder = next;
  if (!old) return;
  // Its user may be freed once this returns.
  c->recorded.wait(lock, [old] { return old->running == 0; });
  delete old;
}

bool cameracontext_record(cameracontext_t& ctx, const photo_t& photo, const photofiletie_t* tie) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return true;
  cameracontextimpl_t::recorder_t* r = nullptr;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    r = c->recorder;
    if (!r) return true;
    ++r->running;
  }
  const bool ok = r->fn(r->user, photo, tie);
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    --r->running;
  }
  c->recorded.notify_all();
  return ok;
}

void cameracontext_set_batch_num(cameracontext_t& ctx, uint32_t n) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  c->next_batch_num = n;
}

uint32_t cameracontext_batch_num(cameracontext_t& ctx) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return 0;
  std::lock_guard<std::mutex> lock(c->mutex);
  return c->next_batch_num;
}

bool cameracontext_scan_options(cameracontext_t& ctx, const msgdata_t* node) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return false;
  bool changed = false;
  bool new_filter = false;
  string_scope text;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    changed = cameraoptions_scan(c->options, node, true);
    if (string_ne(c->options.barcode_camera_filter, c->compiled_filter_text)) {
      string_set(c->compiled_filter_text, c->options.barcode_camera_filter);
      string_set(text, c->compiled_filter_text);
      new_filter = true;
    }
  }
  if (new_filter) update_filter(*c, text);
  return changed;
}

#define TL_CONTEXT_FLAG_(name, member) \
  bool cameracontext_##name(cameracontext_t& ctx) { \
    cameracontextimpl_t* c = bound(ctx); \
    if (!c) return false; \
    std::lock_guard<std::mutex> lock(c->mutex); \
    return c->options.member; \
  }
TL_CONTEXT_FLAG_(auto_connect, auto_connect)
TL_CONTEXT_FLAG_(auto_synchronise_time, auto_synchronise_time)
TL_CONTEXT_FLAG_(add_barcode_to_metadata, add_barcode_to_metadata)
#undef TL_CONTEXT_FLAG_

#define TL_CONTEXT_TEXT_(name, member) \
  void cameracontext_##name(cameracontext_t& ctx, string_t& out) { \
    cameracontextimpl_t* c = bound(ctx); \
    if (!c) return string_clear(out); \
    std::lock_guard<std::mutex> lock(c->mutex); \
    string_set(out, c->options.member); \
  }
TL_CONTEXT_TEXT_(barcode, barcode)
TL_CONTEXT_TEXT_(download_path, download_path)
TL_CONTEXT_TEXT_(fallback_path, fallback_path)
#undef TL_CONTEXT_TEXT_

void cameracontext_default_property(cameracontext_t& ctx, camerapropertytype_t type, string_t& out) {
  string_clear(out);
  cameracontextimpl_t* c = bound(ctx);
  if (!c || !TL_ASSERT(camerapropertytype_is_valid(type))) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (type == CAMERAPROPERTYTYPE_FocusMode)
    string_set(out, c->options.default_focus_mode);
  else if (type == CAMERAPROPERTYTYPE_Storage)
    string_set(out, c->options.default_storage);
}

uint32_t cameracontext_default_liveview_fps(cameracontext_t& ctx) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return 0;
  std::lock_guard<std::mutex> lock(c->mutex);
  return c->options.default_liveview_fps;
}

uint32_t cameracontext_default_video_fps(cameracontext_t& ctx) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return 0;
  std::lock_guard<std::mutex> lock(c->mutex);
  return c->options.default_video_fps;
}

void cameracontext_compute_filename(cameracontext_t& ctx, camera_t& camera, const photo_t* first_photo,
                                    photo_t& photo) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  if (first_photo) {
    string_set(photo.session_name, first_photo->session_name);
    photo.session_num = first_photo->session_num;
    photo.batch_num = first_photo->batch_num;
    photo.sequence_num = first_photo->sequence_num;
  } else {
    string_set(photo.session_name, c->options.session_name);
    photo.session_num = c->options.session_num;
    photo.batch_num = camera.batch_num;
    photo.sequence_num = take_sequence_num(*c);
  }
  raise_batch_num(*c, camera);
  TL_ASSERT_MSG(string_is_empty(photo.barcode), "a new photo has no barcode yet");
  name_photo(*c, camera, photo, c->options.barcode);
}

void cameracontext_set_scanned(cameracontext_t& ctx, camera_t& camera, photo_t& photo) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return;
  if (!TL_ASSERT_MSG(string_not_empty(photo.barcode), "a scanned photo has a barcode")) return;
  std::lock_guard<std::mutex> lock(c->mutex);
  cameraoptions_t& o = c->options;
  if (o.reset_sequence_num_on_edit) {
    start_sequence_at(*c, 1);
    photo.sequence_num = take_sequence_num(*c);
  }
  if (o.reset_batch_num_on_edit) {
    c->next_batch_num = 2;
    camera.batch_num = 2;
    photo.batch_num = 1;
  }
  // The options' vCard always reads the options' barcode.
  if (string_ne(o.barcode, photo.barcode)) {
    string_set(o.barcode, photo.barcode);
    vcard_load(o.vcard, o.barcode);
  }
  name_photo(*c, camera, photo, photo.barcode);
}

uint32_t cameracontext_next_suffix(cameracontext_t& ctx, const string_t& key) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return 1;
  const std::string k(string_cstr(key), string_length(key));
  std::lock_guard<std::mutex> lock(c->suffix_mutex);
  auto it = c->next_suffix.find(k);
  return it == c->next_suffix.end() ? 1 : it->second;
}

void cameracontext_set_next_suffix(cameracontext_t& ctx, const string_t& key, uint32_t n) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return;
  std::string k(string_cstr(key), string_length(key));
  std::lock_guard<std::mutex> lock(c->suffix_mutex);
  auto it = c->next_suffix.find(k);
  // A name taken itself (the hint 1) reads as no hint: only the names that
  // went on to a suffix cost an entry, not every photo's.
  if (n <= 1) {
    if (it != c->next_suffix.end()) c->next_suffix.erase(it);
    return;
  }
  if (it != c->next_suffix.end()) {
    it->second = n;
    return;
  }
  if (c->next_suffix.size() >= MAX_SUFFIX_HINTS) c->next_suffix.clear();
  c->next_suffix.emplace(std::move(k), n);
}

void cameracontext_photo_folder(cameracontext_t& ctx, cameracontext_folder_fn fn, void* user) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c || !fn) return;
  std::lock_guard<std::mutex> lock(c->suffix_mutex);
  fn(c->photo_folder, user);
}

bool cameracontext_should_scan_barcode(cameracontext_t& ctx, camera_t& camera) {
  cameracontextimpl_t* c = bound(ctx);
  if (!c) return false;
  regexp_t filter;
  regexp_init(filter);
  string_scope name;
  bool filtered = false;
  bool scan = false;
  {
    std::lock_guard<std::mutex> lock(c->mutex);
    const cameraoptions_t& o = c->options;
    scan = o.auto_scan_barcode;
    filtered = scan && o.filter_barcode_scanning;
    if (filtered) {
      regexp_set(filter, c->filter);
      // A text refused for its cost counts as one that did not compile: like
      // none compiled yet, it lets no camera through.
      scan = false;
      string_set(name, camerametadatarecord_value(camera.metadata).name);
    }
  }
  if (filtered && regexp_is_valid(filter)) scan = !regexp_match_whole(filter, name);
  regexp_term(filter);
  return scan;
}

}  // namespace tl
