// The Cameras window: every camera of the display's list in a near-square
// grid of equal cells, each with the photo the scene shows for it, else its
// newest photo, else its live view, else its name alone; the frame or photo
// shows however small the cell. A name cut by its cell keeps what tells the
// cameras apart (its serial's tail) and shows whole on hover; a lost camera's
// cell is faded and framed in red. A left click moves only the anchor of the
// application's camera selection; a right click opens the camera menu.
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/filteredcameramodel.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenegeometry.h"
#include "gui/scene/scenewindows.h"
#include "gui/shell/actions.h"
#include "imgui.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/debug.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridlabel.h"
#include "tl/grid/gridphoto.h"

void scenecameras_grid(uint64_t n, int& columns, int& rows) {
  columns = int(std::ceil(std::sqrt(float(n))));
  rows = columns > 0 ? int(std::ceil(float(n) / float(columns))) : 0;
  TL_ASSERT(n == 0 || (columns > 0 && rows > 0));
  TL_ASSERT(n == 0 || uint64_t(columns) * uint64_t(rows) >= n);
}

tl::gridphoto_t* scenecameras_photo(scene_t& obj, tl::gridcamera_t* camera) {
  scenecamera_t* sc = scene_get_camera(obj, camera);
  if (obj.photo && obj.photo->camera == camera) {
    if (sc) sc->photo = obj.photo;
    return obj.photo;
  }
  if (sc && sc->photo) return sc->photo;
  const uint64_t n = tl::array_size(camera->photos);
  return n > 0 ? tl::array_get(camera->photos, n - 1) : nullptr;
}

namespace {

// The byte offsets of the starts of the characters of [p, p + n), then n.
void char_starts(const char* p, size_t n, tl::array_t<uint32_t>& out) {
  tl::array_clear(out);
  for (size_t i = 0; i < n; ++i)
    if ((uint8_t(p[i]) & 0xC0) != 0x80) tl::array_append(out, uint32_t(i));
  tl::array_append(out, uint32_t(n));
}

bool fits(const tl::string_t& s, float width) {
  return ImGui::CalcTextSize(tl::string_cstr(s), tl::string_cstr(s) + tl::string_length(s)).x <= width;
}

// The largest count in [lo, hi) for which `make` builds a text that fits,
// given that `lo` fits (or is the least there is); `make` is left built for it.
template <typename Make>
uint32_t largest_fit(uint32_t lo, uint32_t hi, float width, tl::string_t& out, Make&& make) {
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    make(mid);
    if (fits(out, width))
      lo = mid;
    else
      hi = mid;
  }
  make(lo);
  return lo;
}

// A lost camera's cell fades towards the window's background and is framed
// in red: it reads at any cell size, and a rig half lost reads at a glance.
constexpr float LOST_FADE = 0.6f;
constexpr float LOST_FRAME = 2.0f;

void draw_lost(const tl::rect_t& item) {
  tl::rgba_t fade = rgba_make(ImGuiCol_WindowBg);
  fade.alpha = LOST_FADE;
  ImGui_draw_fill(item, fade);
}

void frame_lost(const tl::rect_t& item) {
  // Inside the cell, so neighbours' frames never touch.
  const float inset = LOST_FRAME / 2.0f;
  ImGui_draw_rect(tl::rect_make(item.left + inset, item.top + inset, item.right - inset, item.bottom - inset),
                  colour_red, LOST_FRAME);
}

// The label in its box, as much of it as the box holds, with less than the
// style's padding beside it when that would cut it.
void draw_label(const tl::string_t& label, const tl::rect_t& box, const tl::rgba_t* fill) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = tl::rect_width(box), height = tl::rect_height(box);
  float pad = style.FramePadding.x;
  tl::string_scope shown;
  if (!scenecameras_fit_label(label, width - 2.0f * pad, shown)) {
    pad = std::min(pad, 1.0f);
    scenecameras_fit_label(label, width - 2.0f * pad, shown);
  }
  const float lines = ImGui::GetFontSize();
  float top = style.FramePadding.y;
  // In a cell lower than a line, what the glyphs of a label draw (a digit's
  // top to an underscore's foot) stands in its middle and is drawn whole,
  // a pixel into the next cell if need be: "1_1" never reads "1 1".
  const bool low = height < ImGui::GetFrameHeight();
  float ink_top = 0.0f, ink_foot = lines;
  if (low) {
    const ImFont* font = ImGui::GetFont();
    const float scale = font && font->FontSize > 0.0f ? lines / font->FontSize : 1.0f;
    const ImFontGlyph* digit = font ? font->FindGlyph('0') : nullptr;
    const ImFontGlyph* under = font ? font->FindGlyph('_') : nullptr;
    if (digit) ink_top = digit->Y0 * scale;
    if (digit && under) ink_foot = std::max(digit->Y1, under->Y1) * scale;
    top = (height - ink_top - ink_foot) / 2.0f;
  }
  if (fill) ImGui_draw_fill(box, *fill);
  const tl::rect_t r =
      tl::rect_make(std::round(box.left), std::round(box.top), std::round(box.right), std::round(box.bottom));
  const float y = std::round(r.top + top);
  ImVec4 clip = rect_to_ImVec4(r);
  if (low) {
    clip.y = std::min(clip.y, y + ink_top);
    clip.w = std::max(clip.w, y + ink_foot);
  }
  const char* begin = tl::string_cstr(shown);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), lines, ImVec2(r.left + pad, y),
                                      ImGui::GetColorU32(ImGuiCol_Text), begin, begin + tl::string_length(shown), 0.0f,
                                      &clip);
}

void label_tooltip(const tl::string_t& label, const tl::gridcamera_t& camera) {
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(tl::string_cstr(label), tl::string_cstr(label) + tl::string_length(label));
  if (tl::gridcamera_is_lost(&camera)) {
    const tl::string_t& status = tl::camerastatus_to_str(camera.camera.status);
    ImGui::TextColored(rgba_to_ImColor(colour_red), "%s", tl::string_cstr(status));
  }
  ImGui::EndTooltip();
}

}  // namespace

bool scenecameras_fit_label(const tl::string_t& label, float width, tl::string_t& out) {
  const char* p = tl::string_cstr(label);
  const size_t n = tl::string_length(label);
  if (fits(label, width)) {
    tl::string_set(out, label);
    return true;
  }
  // The last separator: a name may hold one of its own.
  const char* sep = tl::GRIDLABEL_SEPARATOR;
  const size_t sn = std::strlen(sep);
  size_t at = n;
  for (size_t i = n >= sn ? n - sn + 1 : 0; i-- > 0;)
    if (std::memcmp(p + i, sep, sn) == 0) {
      at = i;
      break;
    }
  if (at == n || at + sn == n) return sceneinfo_fit_name(label, width, out);
  const size_t tail = at + sn;
  tl::array_scope<uint32_t> starts;
  char_starts(p, at, starts);
  const uint32_t name_chars = uint32_t(tl::array_size(starts.get())) - 1;
  auto head_and_tail = [&](uint32_t head) {
    tl::string_set(out, p, tl::array_get(starts.get(), head));
    tl::string_append(out, "...");
    tl::string_append(out, p + tail, n - tail);
  };
  if (name_chars > 1) {
    head_and_tail(1);
    if (fits(out, width)) {
      largest_fit(1, name_chars, width, out, head_and_tail);
      return false;
    }
  }
  // No room for any of the name: the tail alone, else its last characters
  // (which differ most), never starting at one of its separators.
  char_starts(p + tail, n - tail, starts);
  const uint32_t tail_chars = uint32_t(tl::array_size(starts.get())) - 1;
  auto last = [&](uint32_t keep) {
    const size_t from = tail + tl::array_get(starts.get(), tail_chars - keep);
    tl::string_set(out, p + from, n - from);
  };
  uint32_t keep = largest_fit(0, tail_chars + 1, width, out, last);
  auto separator = [](uint8_t c) { return c < 0x80 && !std::isalnum(c); };
  while (keep > 1 && separator(uint8_t(tl::string_cstr(out)[0]))) last(--keep);
  return false;
}

void scene_drawcameras(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout) {
  QAbstractItemModel* model = options.refs.cameraModel;
  if (!model) return;
  const int count = model->rowCount();
  if (count <= 0) return;
  const uint64_t n = uint64_t(count);
  int columns = 0, rows = 0;
  scenecameras_grid(n, columns, rows);
  // Scene windows are drawn only in the desktop mode, where the application exists.
  TL_ASSERT(gui_actions() != nullptr);

  if (obj.in_review) {
    ImGui::SameLine(0.0f, -1.0f);
    TL_ASSERT(obj.frame_timestamp >= obj.review_timestamp);
    const int64_t seconds = (obj.frame_timestamp - obj.review_timestamp) / 1000000000;
    ImGui::Text("REVIEW %d", int(seconds));
  }

  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float width = avail.x / float(columns) - style.ItemSpacing.x;
  const float height = avail.y / float(rows) - style.ItemSpacing.y;
  tl::rect_t cell;
  rect_set(cell, ImVec2(width, height));
  const ImVec2 origin = ImGui::GetCursorPos();
  const float fh = ImGui::GetFrameHeight();

  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < columns; ++j) {
      const int k = i * columns + j;
      if (k >= count) break;
      tl::gridcamera_t* camera = model_record<tl::gridcamera_t>(model->index(k, 0));
      if (!camera) continue;
      ImGui::PushID(k);
      ImGui::SetCursorPos(ImVec2(origin.x + float(j) * (width + style.ItemSpacing.x),
                                 origin.y + float(i) * (height + style.ItemSpacing.y)));
      ImGui::BeginGroup();
      // The drawing functions take the cell relative to the cursor and give
      // back the screen rectangle they used.
      const ImVec2 screen = ImGui::GetCursorScreenPos();
      tl::rect_t item;
      bool drawn = false;
      if (tl::gridphoto_t* photo = scenecameras_photo(obj, camera))
        drawn = scene_drawpreview_photo(obj, options, layout, cell, camera, photo, item);
      if (!drawn) drawn = scene_drawliveview_image(obj, options, layout, cell, camera, item);
      if (!drawn) {
        item = cell;
        rect_move(item, screen.x, screen.y);
        ImGui::Dummy(ImVec2(width, height));
      }
      ImGui::EndGroup();

      const bool hovered = ImGui::IsItemHovered();
      tl::rgba_t colour = rgba_make(ImGuiCol_FrameBg);
      if (hovered)
        colour = rgba_make(ImGuiCol_ButtonHovered);
      else if (camera == obj.camera)
        colour = rgba_make(ImGuiCol_ButtonActive);
      if (ImGui::IsItemClicked(0)) {
        if (Actions* actions = gui_actions()) actions->setCamera(camera);
        colour = rgba_make(ImGuiCol_ButtonActive);
      } else if (ImGui::IsItemClicked(1)) {
        if (obj.hooks.popup_camera)
          obj.hooks.popup_camera(options.refs.cameraMenu, camera, scene_global_mouse(options.refs.window));
      }
      const ImVec2 size = rect_size_to_ImVec2(item);
      const bool visible = size.x >= 1.0f && size.y >= 1.0f;
      const bool lost = tl::gridcamera_is_lost(camera);
      // A camera with nothing to show yet is a cell of its own with its name,
      // however small.
      const bool empty = !drawn && visible;
      if (empty) ImGui_draw_fill(item, colour);
      if (lost && visible) draw_lost(item);
      const bool labelled = empty || size.y > 3 * fh;
      if (labelled || hovered) {
        // The label the lists show: identical bodies carry their serial's tail.
        const QByteArray bytes = options.refs.cameraModel->label(camera);
        tl::string_scope label;
        tl::string_set(label, bytes.constData(), size_t(bytes.size()));
        if (labelled) {
          tl::rect_t box = item;
          if (size.y > fh) {
            const ImVec2 br = rect_bottomright_to_ImVec2(item);
            rect_set(box, ImVec2(rect_topleft_to_ImVec2(item).x, br.y - fh), br);
          }
          draw_label(label, box, empty ? nullptr : &colour);
        }
        if (hovered) label_tooltip(label, *camera);
      }
      if (lost && visible) frame_lost(item);
      ImGui::PopID();
    }
  }
}
