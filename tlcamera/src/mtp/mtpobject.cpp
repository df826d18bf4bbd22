// Camera objects: records, naming, the save pipeline of downloaded bytes and
// the streamed photo file.
//
// [SECTION] Object records
// [SECTION] Saving downloaded bytes
// [SECTION] Streamed photo file
#include "tl/mtp/mtpobject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "mtp/mtpdevice_internal.h"
#include "tl/camera/photofile.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/memory.h"
#include "tl/image/cachedimage.h"
#include "tl/image/exif.h"
#include "tl/image/image.h"
#include "tl/image/imagecodec.h"
#include "tl/mtp/mtpcontext.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

namespace {

// The photo's tie to the file its save named (none while it has none).
void set_tie(photo_t& p, const photofiletie_t& tie) {
  p.file_device = tie.device;
  p.file_inode = tie.inode;
  p.file_modified_ns = tie.modified_ns;
}

using image_scope = scoped<image_t, image_init, image_term>;
using cachedimage_scope = scoped<cachedimage_t, cachedimage_init, cachedimage_term>;

}  // namespace

// ---- [SECTION] Object records -------------------------------------------------------------------

mtpobject_t* mtpobject_new() {
  auto* o = static_cast<mtpobject_t*>(memory_alloc(sizeof(mtpobject_t), alignof(mtpobject_t), MTPOBJECT_TAG, 0));
  if (!o) return nullptr;
  photo_init(o->photo);
  o->exists = false;
  o->in_memory = false;
  o->is_saved = false;
  o->is_acknowledged = false;
  o->owner_index = 0;
  o->capture_index = 0;
  mtpobjectinfo_init(o->info);
  filename_init(o->replaced_file);
  o->replaced_size = 0;
  o->replaced_device = 0;
  o->replaced_inode = 0;
  o->replaced_modified_ns = 0;
  o->replaced_digest = 0;
  string_init(o->replaced_hash);
  string_init(o->partial_file);
  string_init(o->partial_root);
  photodigest_init(o->partial_digest);
  return o;
}

void mtpobject_delete(mtpobject_t* o) {
  if (!o) return;
  // A streamed download dropped before its end leaves no temporary behind.
  if (string_not_empty(o->partial_file)) filesys_remove_file(o->partial_file);
  photo_term(o->photo);
  mtpobjectinfo_term(o->info);
  filename_term(o->replaced_file);
  string_term(o->replaced_hash);
  string_term(o->partial_file);
  string_term(o->partial_root);
  photodigest_term(o->partial_digest);
  memory_decref(o);
}

void mtpobject_set(mtpobject_t& o, mtpdevice_t& d, const mtpobjectinfo_t& info, bool in_memory, bool reshoot,
                   bool relink) {
  photo_t& p = o.photo;
  // The replaced file stays until the new one is saved; a reshoot of a
  // photo not saved since keeps the file it replaces.
  if (reshoot && o.is_saved) {
    filename_set(o.replaced_file, p.file);
    o.replaced_size = p.file_size;
    o.replaced_device = p.file_device;
    o.replaced_inode = p.file_inode;
    o.replaced_modified_ns = p.file_modified_ns;
    o.replaced_digest = p.file_digest;
    string_set(o.replaced_hash, p.hash);
  }
  o.exists = true;
  o.in_memory = in_memory;
  o.is_saved = false;
  o.is_acknowledged = false;
  o.capture_index = d.photos_since_last_capture;
  mtpobjectinfo_set(o.info, info);

  filename_scope original;
  filename_set(original, info.filename);
  p.location = PHOTOLOCATION_Camera;
  string_set(p.original_name, filename_name(original));
  string_set(p.original_path, info.filename);
  string_clear(p.date_captured);
  if (datetime_is_valid(info.date_created)) datetime_to_str(info.date_created, p.date_captured);
  if (string_is_empty(p.origin)) string_set(p.origin, d.task_name);
  if (string_is_empty(p.origin)) string_set(p.origin, "external");
  string_set(p.persistent_id, info.persistent_id);
  string_clear(p.hash);
  p.file_digest = 0;
  string_clear(p.barcode);
  string_set(p.extension, filename_ext(original));
  p.storage_id = in_memory ? 0 : info.storage_id;
  p.width = info.width;
  p.height = info.height;
  p.file_size = info.num_bytes;
  p.is_image = !mtpobjectinfo_is_video(info);
  p.is_scanned = false;
  p.format = mtpformat_to_imageformat(d.protocol, mtpformat_t(info.format));
  if (p.format == IMAGEFORMAT_Unknown) p.format = imageformat_from_ext(p.extension);

  if (reshoot) {
    // The replaced photo's name, with the new file's extension.
    filename_scope computed;
    filename_set(computed, p.computed_name);
    filename_replace_ext(computed, p.extension);
    string_set(p.computed_name, filename_str(computed));
  } else if (relink) {
    string_set(p.owner, d.camera.key);
    string_clear(p.computed_name);
    string_clear(p.session_name);
    p.session_num = 0;
    p.batch_num = 0;
    p.sequence_num = 0;
  } else {
    string_setuuid(p.key);
    string_set(p.owner, d.camera.key);
    string_clear(p.computed_name);
    p.batch_num = 0;
    p.sequence_num = 0;
    // A later photo of a capture is named after the capture's first one.
    const mtpobject_t* first = o.capture_index != 0 ? mtpdevice_capture_first(d, o) : nullptr;
    cameracontext_scope context;
    cameracontext_compute_filename(context, d.camera, first ? &first->photo : nullptr, p);
  }
  string_clear(p.name);
  filename_clear(p.file);
}

// ---- [SECTION] Saving downloaded bytes ----------------------------------------------------------

namespace {

// Size, orientation, format and the EXIF summary, where the record lacks them.
void read_image_info(const buffer_t& bytes, photo_t& p) {
  imagecodec_scope codec;
  exif_scope exif;
  imageformat_t format = IMAGEFORMAT_Unknown;
  surface_t surface;
  surface_init(surface);
  if (!imagecodec_query(codec, bytes, format, surface, exif)) return;
  if (p.width == 0 || p.height == 0) {
    p.width = surface.width;
    p.height = surface.height;
  }
  if (p.orientation == ORIENTATION_Unknown) p.orientation = surface.orientation;
  if (p.format == IMAGEFORMAT_Unknown) p.format = format;
  if (!exif_is_valid(exif)) return;
  if (string_is_empty(p.date_captured)) string_set(p.date_captured, exif_date_captured(exif));
  string_set(p.aperture, exif_aperture(exif));
  string_set(p.shutter_speed, exif_shutter_speed(exif));
  string_set(p.iso, exif_iso(exif));
  string_set(p.focal_length, exif_focal_length(exif));
}

// Decoded once: the barcode scan and the thumbnails share the image.
bool decode(image_t& image, const buffer_t& bytes, const photo_t& p) {
  timer_t watch;
  timer_init(watch);
  timer_start(watch, 0, TIMEUNIT_Infinite);
  if (!image_decode(image, bytes)) return false;
  const surface_t& s = image_surface(image);
  log_writef(LOGLEVEL_Verbose, LOGMODULE_Image, "decoded %ux%u %s in %.2f ms: %s", unsigned(s.width),
             unsigned(s.height), string_cstr(imageformat_to_str(image_format(image))),
             double(timer_elapsedf(watch, TIMEUNIT_Milliseconds)), TL_LOG_TEXT(p.computed_name));
  return true;
}

// A reshoot keeps its photo's key: the replaced photo's thumbnails go, so
// the new photo's are made rather than taken for a complete pyramid.
void remove_thumbnails(const dirname_t& cache, const string_t& key) {
  filename_scope file;
  cachedimage_level_path(file, cache, key, 1);
  if (!filename_is_valid(file) || !filesys_exists(file)) return;
  for (unsigned level = 0; level < CACHEDIMAGE_NUM_LEVELS; ++level) {
    cachedimage_level_path(file, cache, key, level);
    if (filename_is_valid(file)) filesys_delete(file);
  }
}

// The photo's barcode, which the capture context then names it by.
void scan(mtpcontext_t& context, cameracontext_t& capture, camera_t& camera, const image_t& image, photo_t& p) {
  barcodescanner_t* scanner = mtpcontext_barcodescanner(context);
  if (!scanner) return;
  string_scope text;
  if (!barcodescanner_scan(*scanner, image, text) || string_is_empty(text)) return;
  string_set(p.barcode, text);
  cameracontext_set_scanned(capture, camera, p);
}

}  // namespace

bool mtpobject_save(mtpobject_t& o, mtpdevice_t& d, const mtpbuffer_t& buffer) {
  if (!TL_ASSERT_MSG(!o.is_saved, "the object is not saved yet")) return true;
  photo_t& p = o.photo;
  buffer_scope bytes;
  const uint64_t received = mtpbuffer_num_bytes(buffer);
  if (received != 0) buffer_setref(bytes, mtpbuffer_ptr(buffer), size_t(received));
  if (received != p.file_size) {
    TL_LOG_WARNING(Camera, "PTP download size mismatch: %llu (expected %llu)",
                   static_cast<unsigned long long>(received), static_cast<unsigned long long>(p.file_size));
    p.file_size = received;
  }
  read_image_info(bytes, p);

  mtpcontext_scope context;
  cameracontext_scope capture;
  image_scope image;
  bool decoded = false;
  // A photo downloaded again (its file gone) keeps the barcode it was named by.
  if (!p.is_scanned && cameracontext_should_scan_barcode(capture, d.camera)) {
    p.is_scanned = true;
    decoded = decode(image, bytes, p);
    if (decoded) scan(context, capture, d.camera, image, p);
  }

  string_scope dir, fallback;
  cameracontext_download_path(capture, dir);
  cameracontext_fallback_path(capture, fallback);
  // Its record, written before its name is taken, places it on the camera
  // until it is known to be on the disk.
  const photolocation_t was = p.location;
  p.location = PHOTOLOCATION_Camera;
  string_clear(p.name);
  filename_clear(p.file);
  bool is_complete = false;
  photofiletie_t tie{nullptr, 0, 0, 0};
  set_tie(p, tie);
  // Its digest and hash are made beside the write, in its record before its name.
  if (!save_photo(dir, fallback, p.computed_name, p.extension, true, p.name, p.file, bytes, is_complete, &p, &tie)) {
    p.location = was;
    return false;
  }
  set_tie(p, tie);

  const dirname_t& cache = mtpcontext_cache_dir(context);
  if (dirname_is_valid(cache)) {
    remove_thumbnails(cache, p.key);
    cachedimage_scope pyramid;
    if (decoded)
      cachedimage_save(pyramid, cache, image, p.key, mtpcontext_max_texture_size(context));
    else if (mtpcontext_cache_images(context))
      cachedimage_load(pyramid, cache, p.file, p.key, mtpcontext_max_texture_size(context));
  }

  o.is_saved = true;
  p.location = PHOTOLOCATION_LocalDisk;
  return true;
}

// ---- [SECTION] Streamed photo file --------------------------------------------------------------

namespace {

// A temporary file beside the photo's name under dir.
bool open_partial(const string_t& dir, mtpobject_t& o, fileinfo_t& file) {
  photo_t& p = o.photo;
  int fd = -1;
  // Its record names the temporary, as its own, on the camera until saved.
  const photolocation_t was = p.location;
  p.location = PHOTOLOCATION_Camera;
  const bool opened = photo_temp_open(dir, p.computed_name, p.extension, o.partial_file, fd, &p);
  p.location = was;
  if (!opened) return false;
  FILE* fp = ::fdopen(fd, "wb");
  if (!fp) {
    ::close(fd);
    filesys_remove_file(o.partial_file);
    string_clear(o.partial_file);
    return false;
  }
  string_set(o.partial_root, dir);
  photodigest_reset(o.partial_digest);
  fileinfo_close(file);
  file.fp = fp;
  file.num_bytes = 0;
  file.timestamp = 0;
  file.flags = FILEFLAG_Write | FILEFLAG_CreateDir;
  return true;
}

}  // namespace

bool mtpobject_fopen(mtpobject_t& o, fileinfo_t& file) {
  TL_ASSERT_MSG(!o.is_saved, "object is not saved yet");
  cameracontext_scope context;
  string_scope dir;
  string_clear(o.photo.name);
  filename_clear(o.photo.file);
  cameracontext_download_path(context, dir);
  if (open_partial(dir, o, file)) return true;
  TL_LOG_WARNING(Camera, "saving file to fallback location");
  cameracontext_fallback_path(context, dir);
  if (open_partial(dir, o, file)) return true;
  TL_LOG_ERROR(Camera, "failed to save file: %s", TL_LOG_TEXT(o.photo.computed_name));
  return false;
}

size_t mtpobject_fwrite(mtpobject_t& o, fileinfo_t& file, const void* bytes, size_t n) {
  if (!TL_ASSERT(file.fp != nullptr)) return 0;
  const size_t written = std::fwrite(bytes, 1, n, file.fp);
  photodigest_update(o.partial_digest, bytes, written);
  return written;
}

void mtpobject_fclose(mtpobject_t& o, fileinfo_t& file, bool ok) {
  if (!TL_ASSERT(file.fp != nullptr)) return;
  uint64_t size = 0;
  bool synced = std::fflush(file.fp) == 0;
  struct stat st;
  if (::fstat(fileno(file.fp), &st) == 0) size = uint64_t(st.st_size);
  // A photo counts as saved once it is on the disk.
  if (ok) synced = synced && ::fsync(fileno(file.fp)) == 0;
  // Its writer's lock stays on the temporary until it has its name.
  const int held = ::dup(fileno(file.fp));
  fileinfo_close(file);
  photo_t& p = o.photo;
  // A file other than the size the camera stated is a photo cut short, or
  // more than its bytes, whatever the hook thought of it: never saved as
  // complete.
  if (ok && mtpobjectinfo_is_size_known(o.info) && size != o.info.num_bytes) {
    TL_LOG_ERROR(Camera, "PTP download %s: %llu (expected %llu)", size < o.info.num_bytes ? "incomplete" : "too long",
                 static_cast<unsigned long long>(size), static_cast<unsigned long long>(o.info.num_bytes));
    ok = false;
  }
  if (ok && synced) {
    if (size != p.file_size) {
      TL_LOG_WARNING(Camera, "PTP download size mismatch: %llu (expected %llu)", static_cast<unsigned long long>(size),
                     static_cast<unsigned long long>(p.file_size));
      p.file_size = size;
    }
    // Recorded on the camera before the name is taken (mtpobject_save).
    const photolocation_t was = p.location;
    p.location = PHOTOLOCATION_Camera;
    photofiletie_t tie{nullptr, 0, 0, 0};
    set_tie(p, tie);
    // Made as its bytes went past; bytes written around mtpobject_fwrite
    // leave it unknown, never wrong.
    p.file_digest = o.partial_digest.length == size ? photodigest_value(o.partial_digest) : 0;
    bool named =
        photo_temp_commit(o.partial_root, p.computed_name, p.extension, o.partial_file, &p, p.name, p.file, held, &tie);
    if (held >= 0) ::close(held);
    if (!named) {
      // Its bytes are not lost for a name: they go to the fallback folder,
      // as a whole photo's would, or stay where they are.
      cameracontext_scope context;
      string_scope fallback;
      cameracontext_fallback_path(context, fallback);
      if (string_not_empty(fallback) && string_ne(fallback, o.partial_root)) {
        TL_LOG_WARNING(Camera, "saving file to fallback location");
        named = photo_temp_move(fallback, p.computed_name, p.extension, o.partial_file, &p, p.name, p.file, &tie);
      }
      if (!named) {
        // Recorded again without it, so the next start does not take it for
        // a temporary of its own left by a cut-short save.
        cameracontext_record(context, p);
        TL_LOG_ERROR(Camera, "photo file kept under its temporary name: %s", TL_LOG_TEXT(o.partial_file));
      }
    }
    string_clear(o.partial_file);
    if (named) {
      set_tie(p, tie);
      o.is_saved = true;
      p.location = PHOTOLOCATION_LocalDisk;
      if (p.is_image) compute_photo_hash(p.hash, p.file);
      return;
    }
    p.location = was;
    string_clear(p.name);
    filename_clear(p.file);
    return;
  }
  if (held >= 0) ::close(held);
  TL_LOG_WARNING(Camera, "PTP download failed, removing partial file (%llu bytes): %s",
                 static_cast<unsigned long long>(size), TL_LOG_TEXT(o.partial_file));
  filesys_remove_file(o.partial_file);
  string_clear(o.partial_file);
  string_clear(p.name);
  filename_clear(p.file);
}

}  // namespace tl
