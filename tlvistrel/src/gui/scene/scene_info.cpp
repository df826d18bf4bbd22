// The Info window: the current photo's name, exposure, size and format, and
// its histogram as a grey luminance plot with red, green and blue lines over
// it. Names and camera-reported values are drawn as plain text, never as
// formats, so a "%" in them shows as it is.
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

}  // namespace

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
  text(sceneinfo_name(*photo));
  ImGui::Columns(2, "##info", true);
  tl::string_scope iso;
  tl::string_setf(iso, "ISO %s", tl::string_cstr(p.iso));
  text(iso);
  text(p.focal_length);
  ImGui::NextColumn();
  text(p.aperture);
  text(p.shutter_speed);
  ImGui::Columns(1);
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
  text(sceneinfo_name(*photo));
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
