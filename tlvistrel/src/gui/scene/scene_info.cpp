// The Info window: the current photo's name, exposure, size and format, and
// its histogram as a grey luminance plot with red, green and blue lines over
// it. Names and camera-reported values are drawn as plain text, never as
// formats, so a "%" in them shows as it is; a name too long for its line
// gives up the part before its number to "..." (its middle when even the
// number does not fit) and shows whole in its tooltip.
#include <cstdio>

#include "gui/gpu/gpu.h"
#include "gui/gpu/gpuphoto.h"
#include "gui/gpu/gputracker.h"
#include "gui/scene/scene.h"
#include "gui/scene/scenewindows.h"
#include "imgui.h"
#include "tl/grid/gridphoto.h"
#include "tl/image/enums.h"
#include "tl/image/histogram.h"

namespace {

void text(const tl::string_t& s) {
  ImGui::TextUnformatted(tl::string_cstr(s), tl::string_cstr(s) + tl::string_length(s));
}

void caption(const char* s) { ImGui::TextColored(ImGui::GetStyle().Colors[ImGuiCol_TextDisabled], "%s", s); }

void large(scene_t& obj, const tl::string_t& s) {
  if (obj.large_font) ImGui::PushFont(obj.large_font);
  text(s);
  if (obj.large_font) ImGui::PopFont();
}

bool shows_histogram(const displayoptions_t& options, const tl::gridphoto_t* photo) {
  return options.showHistogram && photo->is_saved;
}

// The photo's name in the room left on its line; a name cut in the middle
// shows whole in a tooltip.
void name_line(const tl::gridphoto_t& photo) {
  const tl::string_t& name = sceneinfo_name(photo);
  tl::string_scope shown;
  const bool whole = sceneinfo_fit_name(name, ImGui::GetContentRegionAvail().x, shown);
  text(shown);
  if (whole || !ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  text(name);
  ImGui::EndTooltip();
}

// The byte offsets of the starts of the text's characters, then its length.
void char_starts(const tl::string_t& s, tl::array_t<uint32_t>& out) {
  tl::array_clear(out);
  const char* p = tl::string_cstr(s);
  const uint32_t n = uint32_t(tl::string_length(s));
  for (uint32_t i = 0; i < n; ++i)
    if ((uint8_t(p[i]) & 0xC0) != 0x80) tl::array_append(out, i);
  tl::array_append(out, n);
}

// The character where a file name's number begins: the word (between "_",
// "-", " " or ".") of the last digit before the extension; 0 when none, or
// for a text with no extension (a camera's label is cut in its middle).
uint32_t name_tail(const tl::string_t& s, const tl::array_t<uint32_t>& starts) {
  const char* p = tl::string_cstr(s);
  const uint32_t chars = uint32_t(tl::array_size(starts)) - 1;
  auto at = [&](uint32_t c) { return p[tl::array_get(starts, c)]; };
  uint32_t stem = chars;
  for (uint32_t c = chars; c-- > 0;)
    if (at(c) == '.') {
      stem = c;
      break;
    }
  if (stem == chars) return 0;
  uint32_t digit = stem;
  while (digit > 0 && !(at(digit - 1) >= '0' && at(digit - 1) <= '9')) --digit;
  if (digit == 0) return 0;
  uint32_t start = digit - 1;
  auto separator = [](char c) { return c == '_' || c == '-' || c == ' ' || c == '.'; };
  while (start > 0 && !separator(at(start - 1))) --start;
  return start;
}

}  // namespace

bool sceneinfo_fit_name(const tl::string_t& name, float width, tl::string_t& out) {
  const char* p = tl::string_cstr(name);
  const size_t n = tl::string_length(name);
  if (ImGui::CalcTextSize(p, p + n).x <= width) {
    tl::string_set(out, name);
    return true;
  }
  tl::array_scope<uint32_t> starts;
  char_starts(name, starts);
  const uint32_t chars = uint32_t(tl::array_size(starts.get())) - 1;
  auto fits = [&] {
    return ImGui::CalcTextSize(tl::string_cstr(out), tl::string_cstr(out) + tl::string_length(out)).x <= width;
  };
  // Names of a session differ at their number: it stays whole with the
  // extension ("VLP_...8006.jpg") when the line has room for that much.
  const uint32_t tail = name_tail(name, starts.get());
  if (tail > 0 && tail < chars) {
    const uint32_t from = tl::array_get(starts.get(), tail);
    auto keep_head = [&](uint32_t head) {
      tl::string_set(out, p, tl::array_get(starts.get(), head));
      tl::string_append(out, "...");
      tl::string_append(out, p + from, n - from);
    };
    keep_head(0);
    if (fits()) {
      uint32_t lo = 0, hi = tail;  // lo fits, hi does not (the whole name does not)
      while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        keep_head(mid);
        if (fits())
          lo = mid;
        else
          hi = mid;
      }
      keep_head(lo);
      return false;
    }
  }
  // The first and last characters of `keep`, the head one longer.
  auto build = [&](uint32_t keep) {
    const uint32_t head = (keep + 1) / 2, tail = keep / 2;
    tl::string_set(out, p, tl::array_get(starts.get(), head));
    tl::string_append(out, "...");
    const uint32_t from = tl::array_get(starts.get(), chars - tail);
    tl::string_append(out, p + from, n - from);
  };
  uint32_t lo = 0, hi = chars;  // lo fits (or is nothing), hi does not
  while (hi - lo > 1) {
    const uint32_t mid = lo + (hi - lo) / 2;
    build(mid);
    if (fits())
      lo = mid;
    else
      hi = mid;
  }
  build(lo);
  return false;
}

bool sceneinfo_is_wide(float window_width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float available = window_width - 2 * style.WindowPadding.x - 2 * style.ItemSpacing.x - style.ScrollbarSize;
  return !(2 * ImGui::CalcTextSize("SHUTTER SPEED").x > available);
}

const tl::string_t& sceneinfo_name(const tl::gridphoto_t& photo) {
  return tl::string_length(photo.photo.name) > 0 ? photo.photo.name : photo.photo.computed_name;
}

void sceneinfo_size_line(const tl::gridphoto_t& photo, bool wide, tl::string_t& out) {
  const tl::photo_t& p = photo.photo;
  if (p.format == tl::IMAGEFORMAT_Unknown || !tl::imageformat_is_valid(p.format)) {
    tl::string_setf(out, "%u x %u", p.width, p.height);
    return;
  }
  tl::string_setf(out, wide ? "%u x %u\n%s" : "%u x %u %s", p.width, p.height,
                  tl::string_cstr(tl::imageformat_to_str(p.format)));
}

void scene_drawphotohistogram(scene_t& obj, tl::gridphoto_t* photo, int rows) {
  gpu_t* gpu = obj.gpu;
  if (!photo || !gpu) return;
  gpuphoto_t* gp = gputracker_get_photo(gpu->tracker, photo);
  if (!gp) return;
  const tl::histogram_t* h = gpuphoto_histogram(*gp);
  if (!h || !tl::histogram_is_valid(*h)) return;
  const tl::histogramdata_t& data = tl::histogram_data(*h);
  const ImVec2 size(ImGui::GetContentRegionAvail().x, float(rows) * ImGui::GetFrameHeight());
  const ImVec2 cursor = ImGui::GetCursorPos();
  ImGui::PushStyleColor(ImGuiCol_PlotHistogram, ImVec4(0.627451f, 0.627451f, 0.627451f, 1.0f));
  const tl::histogramchannel_t& lum = data.channels[tl::HISTOGRAM_Luminance];
  ImGui::PlotHistogram("##luminance", lum.bins, int(tl::HISTOGRAM_NUM_BINS), 0, nullptr, 0.0f, lum.max, size);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  const char* ids[3] = {"##red", "##green", "##blue"};
  for (int c = 0; c < 3; ++c) {
    float r, g, b;
    ImGui::ColorConvertHSVtoRGB(float(c) / 3.0f, 0.7f, 1.0f, r, g, b);
    ImGui::PushStyleColor(ImGuiCol_PlotLines, ImVec4(r, g, b, 1.0f));
    ImGui::SetCursorPos(cursor);
    const tl::histogramchannel_t& ch = data.channels[tl::HISTOGRAM_Red + unsigned(c)];
    ImGui::PlotLines(ids[c], ch.bins, int(tl::HISTOGRAM_NUM_BINS), 0, nullptr, 0.0f, ch.max, size);
  }
  ImGui::PopStyleColor(5);
}

void scene_drawinfo_narrow(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                           tl::gridphoto_t* photo) {
  (void)layout;
  const tl::photo_t& p = photo->photo;
  name_line(*photo);
  // A photo without exposure values (no EXIF) shows no bare "ISO" and no
  // empty columns.
  const bool exposure = tl::string_length(p.iso) > 0 || tl::string_length(p.focal_length) > 0 ||
                        tl::string_length(p.aperture) > 0 || tl::string_length(p.shutter_speed) > 0;
  if (exposure) {
    ImGui::Columns(2, "##info", true);
    tl::string_scope iso;
    if (tl::string_length(p.iso) > 0) tl::string_setf(iso, "ISO %s", tl::string_cstr(p.iso));
    text(iso);
    text(p.focal_length);
    ImGui::NextColumn();
    text(p.aperture);
    text(p.shutter_speed);
    ImGui::Columns(1);
  }
  if (shows_histogram(options, photo)) {
    ImGui::Spacing();
    scene_drawphotohistogram(obj, photo, 2);
  }
  tl::string_scope size;
  sceneinfo_size_line(*photo, false, size);
  text(size);
}

void scene_drawinfo_wide(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                         tl::gridphoto_t* photo) {
  (void)layout;
  const tl::photo_t& p = photo->photo;
  ImGui::SameLine();
  name_line(*photo);
  ImGui::Columns(2, "##info", true);
  caption("ISO");
  large(obj, p.iso);
  caption("FOCAL LENGTH");
  large(obj, p.focal_length);
  if (shows_histogram(options, photo)) scene_drawphotohistogram(obj, photo, 3);
  ImGui::NextColumn();
  caption("APERTURE");
  large(obj, p.aperture);
  caption("SHUTTER SPEED");
  large(obj, p.shutter_speed);
  caption("QUALITY");
  tl::string_scope size;
  sceneinfo_size_line(*photo, true, size);
  large(obj, size);
  ImGui::Columns(1);
}

void scene_drawinfo(scene_t& obj, const displayoptions_t& options, const scenelayout_t& layout,
                    tl::gridphoto_t* photo) {
  if (!photo) return;
  if (sceneinfo_is_wide(ImGui::GetWindowWidth()))
    scene_drawinfo_wide(obj, options, layout, photo);
  else
    scene_drawinfo_narrow(obj, options, layout, photo);
}
