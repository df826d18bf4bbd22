// The per-thread PTP context: the thread's scratch container buffer, barcode
// scanner, cache folder and the two settings the save pipeline reads.
#include "tl/mtp/mtpcontext.h"

#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/memory.h"
#include "tl/core/string.h"

namespace tl {

namespace {

// Gives each thread one record of working state, built by record_alloc and released by record_free
// through the thread-local slot that mtpcontext_init registers. The accessors reach it through
// context.tls and have an answer of their own when that pointer is null. The two settings are kept
// as parsed values, and refresh_settings parses them again only when a config entry has gone
// stale, so repeated reads stay cheap.
constexpr uint32_t DEFAULT_MAX_TEXTURE_SIZE = 8192;
const string_t k_cache_images_key = TL_STATIC_STRING("tlcamera.cache_images");
const string_t k_cache_images_default = TL_STATIC_STRING("false");
const string_t k_max_texture_key = TL_STATIC_STRING("tlimage.max_texture_size");
const string_t k_max_texture_default = TL_STATIC_STRING("8192");
const dirname_t k_no_dir{};

}  // namespace

struct mtpcontextrecord_t {
  mtpbuffer_t buffer;
  barcodescanner_t scanner;
  dirname_t cache_dir;
  config_t cache_images_setting;
  config_t max_texture_size_setting;
  bool cache_images;
  uint32_t max_texture_size;
  bool settings_read;  // the cached values are the settings' (set at the first read)
};

namespace {

void* record_alloc() {
  auto* r = static_cast<mtpcontextrecord_t*>(
      memory_alloc(sizeof(mtpcontextrecord_t), alignof(mtpcontextrecord_t), MTPBUFFER_TAG, MEMFLAG_ZeroClear));
  // A null record is tolerated by the accessors below.
  if (!r) return nullptr;
  mtpbuffer_init(r->buffer);
  barcodescanner_init(r->scanner);
  dirname_init(r->cache_dir);
  // Without a valid data folder the cache folder stays as dirname_init left it.
  if (dirname_is_valid(get_datadir())) dirname_set(r->cache_dir, get_datadir(), "cache");
  config_init(r->cache_images_setting);
  config_init(r->max_texture_size_setting);
  config_register(r->cache_images_setting, k_cache_images_key, k_cache_images_default);
  config_register(r->max_texture_size_setting, k_max_texture_key, k_max_texture_default);
  r->cache_images = false;
  r->max_texture_size = DEFAULT_MAX_TEXTURE_SIZE;
  // Makes the first refresh parse both settings even if neither is reported stale.
  r->settings_read = false;
  return r;
}

void record_free(void* obj) {
  auto* r = static_cast<mtpcontextrecord_t*>(obj);
  // Members are released in the reverse of their set-up order, and the memory that holds them goes
  // last.
  config_term(r->max_texture_size_setting);
  config_term(r->cache_images_setting);
  dirname_term(r->cache_dir);
  barcodescanner_term(r->scanner);
  mtpbuffer_term(r->buffer);
  memory_decref(r);
}

// The two settings again, when either changed since this thread last read them.
void refresh_settings(mtpcontextrecord_t& r) {
  // One stale setting is enough to read both again.
  if (r.settings_read && !config_is_stale(r.cache_images_setting) && !config_is_stale(r.max_texture_size_setting))
    return;
  r.settings_read = true;
  r.cache_images = string_eq(config_value(r.cache_images_setting), "true");
  uint64_t v = 0;
  // Zero, text that is no number and values above 4294967295 give the default of 8192. Without the
  // upper bound the cast would wrap, and 4294967296 would become 0.
  const bool number = string_to_uint64(config_value(r.max_texture_size_setting), v) && v > 0 && v <= UINT32_MAX;
  r.max_texture_size = number ? uint32_t(v) : DEFAULT_MAX_TEXTURE_SIZE;
}

}  // namespace

void mtpcontext_init(mtpcontext_t& context) {
  context.tls = static_cast<mtpcontextrecord_t*>(register_tls(TLSSLOT_PtpContext, record_alloc, record_free));
}

// Only the pointer is dropped; the record stays with the thread's slot.
void mtpcontext_term(mtpcontext_t& context) { context.tls = nullptr; }

mtpbuffer_t& mtpcontext_buffer(mtpcontext_t& context) {
  if (TL_ASSERT(context.tls != nullptr)) return context.tls->buffer;
  // Without a record the thread still gets a buffer of its own; it lives
  // until the thread ends.
  static thread_local struct fallback_t {
    mtpbuffer_t buffer;
    fallback_t() { mtpbuffer_init(buffer); }
    ~fallback_t() { mtpbuffer_term(buffer); }
  } fallback;
  return fallback.buffer;
}

void mtpcontext_shrink_buffer(mtpcontext_t& context) {
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  // A buffer at or below the limit keeps its storage for the next transfer. A larger one is
  // released and starts empty, so pointers into its old bytes must not be used after this call.
  if (mtpbuffer_capacity(buf) <= MTPCONTEXT_MAX_KEPT_BYTES) return;
  mtpbuffer_term(buf);
  mtpbuffer_init(buf);
}

barcodescanner_t* mtpcontext_barcodescanner(mtpcontext_t& context) {
  // Unlike the buffer there is no fallback here, so callers must handle null.
  return context.tls ? &context.tls->scanner : nullptr;
}

const dirname_t& mtpcontext_cache_dir(mtpcontext_t& context) { return context.tls ? context.tls->cache_dir : k_no_dir; }

bool mtpcontext_cache_images(mtpcontext_t& context) {
  if (!context.tls) return false;
  refresh_settings(*context.tls);
  return context.tls->cache_images;
}

uint32_t mtpcontext_max_texture_size(mtpcontext_t& context) {
  if (!context.tls) return DEFAULT_MAX_TEXTURE_SIZE;
  refresh_settings(*context.tls);
  return context.tls->max_texture_size;
}

}  // namespace tl
