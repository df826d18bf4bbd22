#include "sequencefile.h"

#include "settingsfile.h"
#include "tl/camera/cameracontext.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"

namespace {

bool store(void* user, uint32_t ceiling) {
  return sequencefile_write(*static_cast<const tl::filename_t*>(user), ceiling);
}

}  // namespace

void sequencefile_path(tl::filename_t& out, const tl::filename_t& options_file) {
  tl::filename_setf(out, tl::filename_dir(options_file), "%s_sequence.json", tl::string_cstr(tl::get_app_lname()));
}

uint32_t sequencefile_read(const tl::filename_t& file) {
  if (!tl::filename_is_valid(file) || !tl::filesys_exists(tl::filename_str(file))) return 0;
  tl::textfile_t text;
  tl::textfile_init(text);
  uint32_t number = 0;
  if (tl::textfile_load(text, file)) {
    tl::json_t doc;
    tl::json_init(doc);
    const tl::jsonvalue_t* v =
        tl::json_load(doc, tl::textfile_str(text)) ? tl::jsonvalue_member(tl::json_root(doc), "sequenceNum") : nullptr;
    const int64_t n = v && tl::jsonvalue_type(v) == tl::JSONTYPE_Number ? tl::jsonvalue_int(v) : 0;
    if (n > 0 && n <= INT32_MAX)
      number = uint32_t(n);
    else
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "photo sequence number file does not read: %s",
                     tl::filename_cstr(file));
    tl::json_term(doc);
  }
  tl::textfile_term(text);
  return number;
}

bool sequencefile_write(const tl::filename_t& file, uint32_t number) {
  tl::string_scope text;
  tl::string_setf(text, "{\n  \"sequenceNum\": %u\n}\n", unsigned(number));
  return settingsfile_save(file, text);
}

void sequencefile_attach(const tl::filename_t* file) {
  tl::cameracontext_scope context;
  tl::cameracontext_set_reserve(context, file ? store : nullptr, const_cast<tl::filename_t*>(file));
}
