// The Filmstrip window: the display's photos as one row of thumbnails that
// scrolls sideways. Only the cells in view plus two are drawn (and only they
// ask for textures); two spacers stand for the rest, so thousands of photos
// cost little per frame. A click views a photo, a double click downloads one
// not on this computer, a right click opens the photo menu.
#include <QPersistentModelIndex>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "gui/base/modelroles.h"
#include "gui/gpu/gpu.h"
#include "gui/gpu/gpuphoto.h"
#include "gui/gpu/gputexture.h"
#include "gui/gpu/gputracker.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenegeometry.h"
#include "gui/scene/scenewindows.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridphoto.h"
#include "tl/grid/gridselection.h"

float scenefilmstrip_cell_width(float height, uint64_t num_portrait, uint64_t num_landscape) {
  if (num_portrait == 0) return 1.5f * height;
  if (num_landscape == 0) return 2.0f * height / 3.0f;
  return height;
}

void scenefilmstrip_geometry(uint64_t n, float cell_width, float spacing, float scroll_x, float available_width,
                             filmstripgeometry_t& out) {
  out.cell_width = cell_width;
  out.step = cell_width + spacing;
  const double step = out.step > 0 ? double(out.step) : 1.0;
  out.first = std::min<uint64_t>(n, uint64_t(std::max(0.0, double(scroll_x) / step)));
  const uint64_t last = uint64_t(std::max(0.0, double(available_width) / step + 2.0)) + out.first;
  out.end = std::min(n, last);
  out.before_width = out.first > 0 ? float(out.first) * cell_width + float(out.first - 1) * spacing : 0.0f;
  out.after_width = last < n && n > out.end ? cell_width * float(n - out.end) + spacing * float(n - out.end - 1) : 0.0f;
}

float scenefilmstrip_scroll_to(uint64_t i, float cell_width, float spacing, float available_width, float max_scroll) {
  // Cell i starts at i steps, gaps included: without them a cell far down
  // the strip would land right of the middle by i gaps, out of view.
  const float start = float(i) * (cell_width + spacing);
  return std::min(max_scroll, std::max(0.0f, start + cell_width * 0.5f - available_width * 0.5f));
}

float scenefilmstrip_least_height() {
  // As scene_drawfilmstrip lays the window out: padding, the type row, the
  // child's padding (kept with its border) and scroll bar, the cells.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float fh = ImGui::GetFrameHeight();
  const float pad = style.ChildBorderSize > 0.0f ? style.WindowPadding.y : 0.0f;
  return 2.0f * style.WindowPadding.y + fh + style.ItemSpacing.y + 2.0f * pad + style.ScrollbarSize +
         SCENEFILMSTRIP_LEAST_CELL * fh;
}

const char* scenefilmstrip_label(const tl::gridphoto_t& photo) {
  switch (photo.photo.location) {
    case tl::PHOTOLOCATION_Camera: return "CARD";
    case tl::PHOTOLOCATION_LocalDisk: return photo.is_saved ? "DISK" : "NETWORK";
    default: return "DISK";
  }
}

QPoint scene_global_point(QWindow* window, double pixel_ratio, const ImVec2& mouse) {
  const double ratio = pixel_ratio > 0 ? pixel_ratio : 1.0;
  const QPoint local(int(double(mouse.x) / ratio), int(double(mouse.y) / ratio));
  return window ? window->mapToGlobal(local) : local;
}

// Frame-buffer pixels to window points (truncated), then to global coordinates.
QPoint scene_global_mouse(QWindow* window) {
  return scene_global_point(window, window ? window->devicePixelRatio() : 1.0, ImGui::GetIO().MousePos);
}

namespace {

tl::rgba_t style_colour(int c) { return rgba_make(c); }

void tooltip(const tl::gridphoto_t& photo) {
  const tl::photo_t& p = photo.photo;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 8));
  ImGui::BeginTooltip();
  const tl::string_t& name = sceneinfo_name(photo);
  ImGui::TextUnformatted(tl::string_cstr(name), tl::string_cstr(name) + tl::string_length(name));
  tl::string_scope size;
  sceneinfo_size_line(photo, false, size);
  ImGui::TextUnformatted(tl::string_cstr(size));
  if (photo.is_saved) {
    ImGui::TextUnformatted(tl::string_cstr(p.aperture));
    ImGui::TextUnformatted(tl::string_cstr(p.shutter_speed));
    ImGui::Text("ISO %s", tl::string_cstr(p.iso));
    ImGui::TextUnformatted(tl::string_cstr(p.focal_length));
  } else {
    ImGui::TextUnformatted("Not downloaded");
  }
  ImGui::EndTooltip();
  ImGui::PopStyleVar();
}

// Where a surface of the photo's shape stands in the cell, fitted and in
// screen coordinates; `uv` the part of the texture it shows.
tl::rect_t fit_in_cell(const tl::surface_t& surface, const tl::rect_t& cell, ImVec2 origin, tl::rect_t& uv) {
  tl::rect_t fitted, source;
  rect_set(source, surface);
  compute_image_geometry(surface, source, cell, fitted, uv);
  rect_move(fitted, origin.x, origin.y);
  return fitted;
}

// The photo's texture, fitted in the cell, once it is loaded; false leaves
// the cell to the placeholder. The surface is read through its accessor,
// which stamps the use: the age limit then keeps a cell scrolled out of view
// for a while.
bool draw_thumbnail(gpuphoto_t& gp, const displayoptions_t& options, tl::gridphoto_t* photo, const tl::rect_t& cell,
                    ImVec2 origin, ImVec2 size, tl::rect_t& image_rect) {
  gputexture_t* texture = gpuphoto_content(gp, scene_photo_orientation(gp, options), cell);
  if (!texture || !gputexture_is_loaded(*texture)) return false;
  const tl::surface_t& drawn_surface = gputexture_surface(*texture);
  const tl::orientation_t o = surface_compute_orientation(drawn_surface, photo, options);
  tl::surface_t surface;
  tl::surface_set(surface, drawn_surface);
  surface.orientation = o;
  tl::rect_t uv;
  image_rect = fit_in_cell(surface, cell, origin, uv);
  ImGui::Dummy(size);
  ImGui_draw_image(gputexture_to_ImTextureID(texture), image_rect, uv, o, colour_white);
  return true;
}

// A cell without its thumbnail yet: a box of the photo's shape (the cell's
// while its size is unknown) saying where the photo is. A cell smaller than
// a frame height only takes its room.
void draw_placeholder(scene_t& obj, const displayoptions_t& options, tl::gridphoto_t* photo, const tl::rect_t& cell,
                      ImVec2 origin, ImVec2 size, bool big_enough, tl::rect_t& image_rect) {
  ImGui::Dummy(size);
  if (!big_enough) return;
  tl::surface_t surface;
  tl::surface_init(surface);
  const tl::photo_t& p = photo->photo;
  const tl::orientation_t o = gridphoto_compute_orientation(photo, options);
  if (p.width > 0 && p.height > 0)
    tl::surface_set(surface, p.width, p.height, tl::PIXELFORMAT_RGBA_8888, o);
  else
    tl::surface_set(surface, uint32_t(size.x), uint32_t(size.y), tl::PIXELFORMAT_RGBA_8888, o);
  tl::rect_t uv;
  image_rect = fit_in_cell(surface, cell, origin, uv);
  tl::surface_term(surface);

  const float fh = ImGui::GetFrameHeight();
  const bool large = rect_size_to_ImVec2(image_rect).y > 3 * fh && obj.large_font;
  if (large) ImGui::PushFont(obj.large_font);
  const char* label = scenefilmstrip_label(*photo);
  ImGui_draw_fill(image_rect, style_colour(ImGuiCol_FrameBg));
  const ImVec2 text = ImGui::CalcTextSize(label);
  tl::rect_t box;
  const tl::point_t c = rect_center(image_rect);
  rect_set(box, ImVec2(c.x, c.y), ImVec2(text.x + 2 * ImGui::GetStyle().FramePadding.x, fh), tl::RECTALIGN_Center);
  tl::string_scope s;
  tl::string_set(s, label);
  ImGui_draw_text(s, box, style_colour(ImGuiCol_TextDisabled));
  if (large) ImGui::PopFont();
}

// The mouse on the cell just drawn: a click views the photo, a double click
// downloads one not on this computer, a right click opens the photo menu.
// Gives the frame's colour, `colour` while the mouse leaves the cell be.
tl::rgba_t cell_input(scene_t& obj, const displayoptions_t& options, tl::gridphoto_t* photo, tl::rgba_t colour) {
  if (ImGui::IsItemHovered()) {
    tooltip(*photo);
    colour = style_colour(ImGuiCol_ButtonHovered);
  }
  if (ImGui::IsItemClicked(0)) {
    obj.view_photo = photo;
    colour = style_colour(ImGuiCol_ButtonActive);
    if (ImGui::IsMouseDoubleClicked(0) && photo->photo.is_image && !photo->is_saved) {
      tl::grid_t* grid = obj.grid;
      if (grid) {
        tl::gridphotoselection_t sel;
        tl::gridphotoselection_init(sel);
        sel.mode = tl::PHOTOSELECTION_Single;
        sel.photo = photo;
        tl::grid_download(*grid, sel);
        tl::gridphotoselection_term(sel);
      }
    }
  } else if (ImGui::IsItemClicked(1)) {
    if (obj.hooks.popup_photo)
      obj.hooks.popup_photo(options.refs.photoMenu, photo, scene_global_mouse(options.refs.window));
  }
  return colour;
}

// The photo's name on a strip along the image's foot where the image is
// taller than three frame heights; elsewhere a frame round it.
void draw_name_strip(const tl::gridphoto_t& photo, const tl::rect_t& image_rect, tl::rgba_t colour) {
  if (rect_size_to_ImVec2(image_rect).y > 3 * ImGui::GetFrameHeight()) {
    tl::rect_t strip;
    const ImVec2 br = rect_bottomright_to_ImVec2(image_rect);
    const ImVec2 tl_ = rect_topleft_to_ImVec2(image_rect);
    rect_set(strip, ImVec2(tl_.x, br.y - ImGui::GetFrameHeight()), br);
    ImGui_draw_textbox(sceneinfo_name(photo), strip, colour, style_colour(ImGuiCol_Text));
  } else {
    ImGui_draw_rect(image_rect, colour, 3.0f);
  }
}

void draw_cell(scene_t& obj, const displayoptions_t& options, tl::gridphoto_t* photo, const QModelIndex& index, float w,
               float h) {
  const float fh = ImGui::GetFrameHeight();
  const bool big_enough = w >= fh && h >= fh;
  const ImVec2 size(w, h);
  tl::rect_t cell;
  rect_set(cell, size);
  tl::rect_t image_rect;
  rect_set(image_rect, ImVec2(0, 0));
  ImGui::BeginGroup();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  gpu_t* gpu = obj.gpu;
  gpuphoto_t* gp = big_enough && gpu ? gputracker_get_photo(gpu->tracker, photo) : nullptr;
  if (!gp || !draw_thumbnail(*gp, options, photo, cell, origin, size, image_rect))
    draw_placeholder(obj, options, photo, cell, origin, size, big_enough, image_rect);
  ImGui::EndGroup();

  tl::rgba_t colour = style_colour(ImGuiCol_FrameBg);
  if (photo == obj.photo) {
    if (obj.photo_index) *obj.photo_index = index;
    colour = style_colour(ImGuiCol_ButtonActive);
  }
  colour = cell_input(obj, options, photo, colour);
  draw_name_strip(*photo, image_rect, colour);
}

}  // namespace

void scene_drawfilmstrip(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout) {
  (void)layout;
  QAbstractItemModel* model = options.refs.photoModel;
  if (!model) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const int rows = model->rowCount();
  const uint64_t n = rows > 0 ? uint64_t(rows) : 0;
  const float s = style.ItemSpacing.x;
  // The strip's inside as the child lays it out: its padding (a child keeps
  // one only with a border) and the horizontal scroll bar it always shows.
  const ImVec2 outer = ImGui::GetContentRegionAvail();
  const ImVec2 pad = style.ChildBorderSize > 0.0f ? style.WindowPadding : ImVec2(0, 0);
  const float view_w = std::max(outer.x, 4.0f) - 2.0f * pad.x;
  const float h = std::max(0.0f, std::max(outer.y, 4.0f) - 2.0f * pad.y - style.ScrollbarSize);
  const float w = scenefilmstrip_cell_width(h, obj.num_portrait, obj.num_landscape);
  const float content_w = n > 0 ? float(n) * w + float(n - 1) * s : 0.0f;

  // A new cell size moves every cell and a new width the view, and a strip
  // squeezed to nothing for a frame loses its scroll: the current photo is
  // brought back into view as when it changes. The last size is the
  // window's own (ImGui's storage), so each strip keeps its own.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID cell_key = ImGui::GetID("##cellwidth"), view_key = ImGui::GetID("##viewwidth");
  const bool resized = storage->GetFloat(cell_key, -1.0f) != w || storage->GetFloat(view_key, -1.0f) != view_w;
  storage->SetFloat(cell_key, w);
  storage->SetFloat(view_key, view_w);

  // The strip's width is given before its cells are laid out, and the scroll
  // to the current photo is applied as the child begins: a row that came in
  // this frame's batch is in range, and the frame that draws it shows it.
  ImGui::SetNextWindowContentSize(ImVec2(content_w, 0.0f));
  bool scrolled = false;
  if (obj.photo_changed || resized) {
    const int row = obj.photo_index ? scene_current_row(obj, *model) : -1;
    if (row >= 0) {
      const float max_scroll = std::max(0.0f, content_w - view_w);
      ImGui::SetNextWindowScroll(ImVec2(scenefilmstrip_scroll_to(uint64_t(row), w, s, view_w, max_scroll), -1.0f));
      scrolled = true;
    }
  }
  ImGui::BeginChild("scrolling", ImVec2(0, 0), true, ImGuiWindowFlags_AlwaysHorizontalScrollbar);
  if (!scrolled && ImGui::IsWindowHovered() && ImGui::GetIO().MouseWheel != 0.0f)
    ImGui::SetScrollX(std::min(ImGui::GetScrollMaxX(), ImGui::GetScrollX() + ImGui::GetIO().MouseWheel * w * -0.3f));

  filmstripgeometry_t g;
  scenefilmstrip_geometry(n, w, s, ImGui::GetScrollX(), view_w, g);
  bool first_item = true;
  if (g.first > 0) {
    ImGui::Dummy(ImVec2(g.before_width, h));
    first_item = false;
  }
  for (uint64_t i = g.first; i < g.end; ++i) {
    const QModelIndex index = model->index(int(i), 0);
    tl::gridphoto_t* photo = model_record<tl::gridphoto_t>(index);
    if (!photo) continue;
    if (!first_item) ImGui::SameLine();
    first_item = false;
    ImGui::PushID(int(i));
    draw_cell(obj, options, photo, index, w, h);
    ImGui::PopID();
  }
  if (g.after_width > 0) {
    if (!first_item) ImGui::SameLine();
    ImGui::Dummy(ImVec2(g.after_width, h));
  }
  ImGui::EndChild();
}
