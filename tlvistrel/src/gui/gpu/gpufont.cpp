// The display's fonts: three files of the resource folder at the sizes of
// gpufonttype_t, built into the one atlas with FreeType.
//
// The packaged ImGui keeps its assertions, and its FreeType builder asserts
// on a glyph it cannot load or render: a file that FreeType rejects, or only
// partly reads, would end the process at the next frame. Each file is
// therefore tried with FreeType first, the way the builder will read it, and
// added only when every glyph of its ranges loads and renders.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

#include "appenums.h"
#include "gui/gpu/gpu.h"
#include "imgui_freetype.h"
#include "tl/core/file.h"
#include "tl/core/log.h"

namespace {

struct fontfile_t {
  const char* name;
  bool icons;
};
const fontfile_t k_files[3] = {
    {"DejaVuSans.ttf", false}, {"DejaVuSansMono.ttf", false}, {"MaterialIcons-Regular.ttf", true}};

struct fontsize_t {
  int type;
  int file;
  float pixels;
};
const fontsize_t k_sizes[GPUFONT_COUNT] = {
    {GPUFONTTYPE_Regular12, 0, 12}, {GPUFONTTYPE_Regular16, 0, 16}, {GPUFONTTYPE_Regular18, 0, 18},
    {GPUFONTTYPE_Regular24, 0, 24}, {GPUFONTTYPE_Regular32, 0, 32}, {GPUFONTTYPE_Regular36, 0, 36},
    {GPUFONTTYPE_Regular48, 0, 48}, {GPUFONTTYPE_Mono, 1, 14},      {GPUFONTTYPE_Icon12, 2, 12},
    {GPUFONTTYPE_Icon16, 2, 16},    {GPUFONTTYPE_Icon18, 2, 18},    {GPUFONTTYPE_Icon24, 2, 24},
    {GPUFONTTYPE_Icon32, 2, 32},    {GPUFONTTYPE_Icon36, 2, 36},    {GPUFONTTYPE_Icon48, 2, 48},
};

const ImWchar k_icon_ranges[] = {0xE15A, 0xE15A, 0};

// The text ranges: Basic Latin, Latin Supplement and Cyrillic.
const ImWchar* text_ranges(ImFontAtlas& atlas) { return atlas.GetGlyphRangesCyrillic(); }

// True when FreeType reads every glyph of the ranges the way the builder will.
bool freetype_reads(const uint8_t* data, size_t size, const ImWchar* ranges, float pixels, const char* name) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return false;
  FT_Face face = nullptr;
  bool ok = FT_New_Memory_Face(library, data, FT_Long(size), 0, &face) == 0;
  ok = ok && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
  if (ok) {
    FT_Size_RequestRec req = {FT_SIZE_REQUEST_TYPE_REAL_DIM, 0, FT_Long(pixels * 64), 0, 0};
    ok = FT_Request_Size(face, &req) == 0;
  }
  for (const ImWchar* r = ranges; ok && r[0]; r += 2)
    for (uint32_t c = r[0]; ok && c <= r[1]; ++c) {
      const FT_UInt glyph = FT_Get_Char_Index(face, c);
      if (glyph == 0) continue;
      ok = FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP) == 0 &&
           (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE || face->glyph->format == FT_GLYPH_FORMAT_BITMAP) &&
           FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
    }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  if (!ok)
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Font, "font file not readable, its fonts left out: %s", name);
  return ok;
}

}  // namespace

bool gpu_load_fonts(gpu_t& obj, const tl::dirname_t& folder) {
  ImFontAtlas& atlas = *obj.atlas;
  for (int f = 0; f < 3; ++f) {
    tl::buffer_clear(obj.font_files[f]);
    tl::filename_t path;
    tl::filename_init(path);
    tl::filename_setf(path, folder, "%s", k_files[f].name);
    tl::file_t file;
    tl::file_init(file);
    bool ok = tl::file_load(file, path);
    if (!ok) tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Font, "font file not found: %s", tl::filename_cstr(path));
    const tl::buffer_t& bytes = tl::file_buffer(file);
    const ImWchar* ranges = k_files[f].icons ? k_icon_ranges : text_ranges(atlas);
    ok = ok && freetype_reads(tl::buffer_ptr(bytes), tl::buffer_num_bytes(bytes), ranges, 16, tl::filename_cstr(path));
    if (ok) tl::buffer_append(obj.font_files[f], tl::buffer_ptr(bytes), tl::buffer_num_bytes(bytes));
    tl::file_term(file);
    tl::filename_term(path);
    gpu_open_step(obj);
  }
  for (const fontsize_t& s : k_sizes) {
    obj.fonts[s.type] = nullptr;
    tl::buffer_t& data = obj.font_files[s.file];
    if (tl::buffer_is_empty(data)) continue;
    ImFontConfig config;
    std::snprintf(config.Name, sizeof(config.Name), "%s, %.0fpx", k_files[s.file].name, double(s.pixels));
    config.FontDataOwnedByAtlas = false;  // the bytes stay in font_files until the atlas is cleared
    config.OversampleH = 3;
    config.OversampleV = 1;
    config.PixelSnapH = true;
    const ImWchar* ranges = k_files[s.file].icons ? k_icon_ranges : text_ranges(atlas);
    obj.fonts[s.type] =
        atlas.AddFontFromMemoryTTF(tl::buffer_ptr(data), int(tl::buffer_num_bytes(data)), s.pixels, &config, ranges);
  }
  obj.default_font = atlas.AddFontDefault();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  const bool built = atlas.Build();
  gpu_open_step(obj);
  if (!built) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Font, "font atlas not built");
    return false;
  }
  return true;
}

void gpu_clear_fonts(gpu_t& obj) {
  if (obj.atlas) obj.atlas->Clear();
  for (ImFont*& f : obj.fonts) f = nullptr;
  obj.default_font = nullptr;
  for (tl::buffer_t& b : obj.font_files) tl::buffer_clear(b);
}

const char* const gpu_vertex_shader = R"(#version 330 core
uniform vec4 u_viewTexel;
in vec2 a_position;
in vec2 a_texcoord0;
in vec4 a_color0;
out vec2 v_texcoord0;
out vec4 v_color0;
void main() {
  v_texcoord0 = a_texcoord0;
  v_color0 = a_color0;
  gl_Position = vec4(2.0 * a_position.x * u_viewTexel.x - 1.0, 1.0 - 2.0 * a_position.y * u_viewTexel.y, 0.0, 1.0);
}
)";

// u_params: (pulse, highlight, brightness, 0). Clipped pixels (a channel within
// 0.02 of 0 or 1) blink towards their inverse with the pulse while the
// highlight is on; brightness scales the colour and leaves alpha alone.
const char* const gpu_fragment_shader = R"(#version 330 core
uniform sampler2D s_tex;
uniform vec4 u_params;
in vec2 v_texcoord0;
in vec4 v_color0;
out vec4 o_color;
void main() {
  vec4 t = texture(s_tex, v_texcoord0);
  if (u_params.y != 0.0 && any(greaterThanEqual(abs(t.rgb - vec3(0.5)), vec3(0.48))))
    t.rgb = mix(t.rgb, vec3(1.0) - t.rgb, u_params.x);
  o_color = t * v_color0 * vec4(u_params.zzz, 1.0);
}
)";
