/*
 * Stores one number, the photo sequence ceiling, in a small JSON file and reports trouble with it.
 * Once attached, the camera context calls back into sequencefile_write, which leaves its result in
 * the atomic store_error. sequencefile_notice reads that result, possibly on another thread, and
 * turns it into a message. The path must be set and the file read before writing, since the read
 * decides whether the file may be overwritten.
 */
#include "sequencefile.h"

#include <cerrno>
#include <cstring>

#include "settingsfile.h"
#include "tl/camera/cameracontext.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"

namespace {

// The user pointer is the one sequencefile_attach registered together with this function.
bool store(void* user, uint32_t ceiling) { return sequencefile_write(*static_cast<sequencefile_t*>(user), ceiling); }

// The ceiling a text holds, or 0 when it holds none.
uint32_t parse(const tl::filename_t& file, const tl::string_t& text) {
  tl::json_t doc;
  tl::json_init(doc);
  const tl::jsonvalue_t* v =
      tl::json_load(doc, text) ? tl::jsonvalue_member(tl::json_root(doc), "sequenceNum") : nullptr;
  // Kept in 64 bits until the range is checked: 5000000000 narrowed first would become 705032704
  // and pass for a plausible ceiling.
  const int64_t n = v && tl::jsonvalue_type(v) == tl::JSONTYPE_Number ? tl::jsonvalue_int(v) : 0;
  tl::json_term(doc);
  if (n < 1) return 0;
  if (n > int64_t(tl::CAMERACONTEXT_SEQUENCE_MAX)) {
    // Above every number a photo may carry: the top is as safe a ceiling.
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "photo sequence number ceiling %lld above the highest number, %u used: %s", (long long)n,
                   unsigned(tl::CAMERACONTEXT_SEQUENCE_MAX), tl::filename_cstr(file));
    return tl::CAMERACONTEXT_SEQUENCE_MAX;
  }
  return uint32_t(n);
}

}  // namespace

void sequencefile_init(sequencefile_t& obj) {
  tl::filename_init(obj.file);
  obj.unread = false;
  obj.store_error.store(0);
  obj.told_error = 0;
  obj.top_told = false;
}

void sequencefile_term(sequencefile_t& obj) { tl::filename_term(obj.file); }

void sequencefile_set_path(sequencefile_t& obj, const tl::filename_t& options_file) {
  tl::filename_setf(obj.file, tl::filename_dir(options_file), "%s_sequence.json", tl::string_cstr(tl::get_app_lname()));
}

uint32_t sequencefile_read(sequencefile_t& obj) {
  // Each read decides this afresh, so an earlier failure does not block stores for good.
  obj.unread = false;
  if (!tl::filename_is_valid(obj.file)) return 0;
  tl::string_scope text;
  bool kept = true;
  const settingsread_t read = settingsfile_read(obj.file, text, kept);
  if (read == SETTINGSREAD_Missing) return 0;
  const uint32_t number = read == SETTINGSREAD_Read ? parse(obj.file, text) : 0;
  if (number > 0) return number;
  tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "photo sequence number file does not read: %s",
                 tl::filename_cstr(obj.file));
  // What the user may still want stays, out of the way of the next store.
  if (read == SETTINGSREAD_Read) kept = settingsfile_keep_broken(obj.file);
  // For an unreadable file settingsfile_read has already tried the move and set kept; for bad
  // contents the line above did.
  obj.unread = !kept;
  return 0;
}

bool sequencefile_write(sequencefile_t& obj, uint32_t number) {
  if (obj.unread) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App,
                   "photo sequence number not stored: %s did not read and could not be moved aside",
                   tl::filename_cstr(obj.file));
    obj.store_error.store(SEQUENCEFILE_Unread);
    return false;
  }
  // Clamped to the range parse accepts, so a stored number reads back unchanged.
  if (number < 1) number = 1;
  if (number > tl::CAMERACONTEXT_SEQUENCE_MAX) number = tl::CAMERACONTEXT_SEQUENCE_MAX;
  tl::string_scope text;
  tl::string_setf(text, "{\n  \"sequenceNum\": %u\n}\n", unsigned(number));
  int error = 0;
  const bool saved = settingsfile_save(obj.file, text, &error);
  // A failure that gives no errno is recorded as EIO, because 0 means that the store worked.
  obj.store_error.store(saved ? 0 : error ? error : EIO);
  return saved;
}

void sequencefile_attach(sequencefile_t* obj) {
  tl::cameracontext_scope context;
  tl::cameracontext_set_reserve(context, obj ? store : nullptr, obj);
}

bool sequencefile_notice(sequencefile_t& obj, uint32_t next, tl::string_t& text) {
  const int error = obj.store_error.load();
  // Seeing a success forgets the last message, so the same error is told again if it returns. A
  // change from one error to another is told as well.
  if (error == 0) obj.told_error = 0;
  if (error != 0 && error != obj.told_error) {
    obj.told_error = error;
    const char* why = error == SEQUENCEFILE_Unread ? "the file there did not read and could not be moved aside"
                                                   : std::strerror(error);
    tl::string_setf(text,
                    "photo numbers may repeat after a restart: the photo sequence number cannot be stored in %s (%s)",
                    tl::filename_cstr(obj.file), why);
    return true;
  }
  const bool top = next >= tl::CAMERACONTEXT_SEQUENCE_MAX;
  // Dropping below the top rearms the message for the next time. A storage error returned above
  // leaves this check to a later call.
  if (!top) obj.top_told = false;
  if (top && !obj.top_told) {
    obj.top_told = true;
    tl::string_setf(text,
                    "photo sequence number is at its highest, %u: the photos that follow all carry it; set a lower "
                    "number",
                    unsigned(tl::CAMERACONTEXT_SEQUENCE_MAX));
    return true;
  }
  return false;
}
