// Finding, loading and saving the scene style file (scenestyle.h).
#include "appinfo.h"
#include "gui/base/guicontext.h"
#include "gui/scene/scenestyle.h"
#include "settingsfile.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/log.h"

namespace {

const tl::string_t& builtin_text() {
  const appinfo_t* info = appinfo_get();
  static const tl::string_t empty = TL_STATIC_STRING("");
  return info ? info->gpu_style : empty;
}

void style_filename(tl::string_t& out) {
  const appinfo_t* info = appinfo_get();
  tl::string_setf(out, "%s_imguistyle.json", info ? tl::string_cstr(info->lname) : "vistrel4");
}

// The file's text when it exists in the folder and loads.
bool read_file(const tl::dirname_t& folder, const tl::string_t& name, tl::filename_t& path, tl::string_t& text) {
  if (!tl::dirname_is_valid(folder)) return false;
  tl::filename_set(path, tl::dirname_str(folder), name);
  if (!tl::filesys_exists(path)) return false;
  tl::textfile_t tf;
  tl::textfile_init(tf);
  const bool ok = tl::textfile_load(tf, path);
  if (ok) tl::string_set(text, tl::textfile_str(tf));
  tl::textfile_term(tf);
  return ok;
}

}  // namespace

void scenestyle_read(const tl::string_t& text, scenestyleextra_t& extra, const char* source) {
  ImGuiStyle& style = ImGui::GetStyle();
  // A text that is no JSON changes nothing: the window keeps the style it
  // has, the library's own on its first frame.
  if (!tl::string_eq(text, builtin_text())) {
    tl::json_scope doc;
    if (!tl::json_load(doc, text)) {
      tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "unable to read imgui style: %s",
                     source ? source : "(built in)");
      return;
    }
  }
  // Every read of a JSON text starts from the built-in style, so a key left
  // out keeps its built-in value (a colour left out does not vanish).
  if (!scenestyle_apply(builtin_text(), nullptr, style, extra) || tl::string_is_empty(builtin_text()))
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "unable to read the built-in imgui style");
  if (tl::string_eq(text, builtin_text())) return;
  scenestyle_apply(text, source, style, extra);
}

void scenestyle_load(scenestyleextra_t& extra) {
  tl::string_scope name;
  style_filename(name);
  tl::filename_scope path;
  tl::string_scope text;
  if (read_file(tl::get_datadir(), name, path, text)) {
    tl::string_scope excerpt;
    settingsfile_excerpt(text, excerpt);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "using custom imgui style: %s, %s", tl::filename_cstr(path),
                   tl::string_cstr(excerpt));
    scenestyle_read(text, extra, tl::filename_cstr(path));
    return;
  }
  tl::dirname_scope resources;
  gui_resource_dir(resources);
  if (read_file(resources, name, path, text)) {
    scenestyle_read(text, extra, tl::filename_cstr(path));
    return;
  }
  scenestyle_read(builtin_text(), extra, nullptr);
}

bool scenestyle_save(const scenestyleextra_t& extra) {
  tl::string_scope text;
  scenestyle_write(extra, text);
  if (tl::string_is_empty(text)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to write imgui style");
    return false;
  }
  tl::string_scope name;
  style_filename(name);
  tl::filename_scope path;
  tl::filename_set(path, tl::dirname_str(tl::get_datadir()), name);
  if (!tl::dirname_is_valid(tl::get_datadir()) || !tl::filesys_save(path.get(), text, tl::FILEFLAG_SafeSave)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to save imgui style");
    return false;
  }
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "imgui style saved to: %s", tl::filename_cstr(path));
  return true;
}
