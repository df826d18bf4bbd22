// The five docked windows of one scene: for each its position, the loupe
// slot its content uses, the type of content it shows and its ImGui name,
// and the display rectangle of the current frame.
//
// The types are kept per GPU view between runs as five letters ('A' +
// type: "ABCDE" by default) in the options' list of scene layouts; where the
// windows sit and how large they are is the dock layer's (scenedocktree.h).
#pragma once

#include <cstdint>

#include "appenums.h"
#include "tl/core/string.h"
#include "tl/image/geometry.h"

constexpr int SCENELAYOUT_NUM_WINDOWS = 5;

struct scenewindow_t {
  uint32_t index;  // position, 0 to 4; 0 is the main area
  uint32_t slot;   // which of the scene's loupes its content uses
  scenewindowtype_t type;
  tl::string_t name;  // "WINDOW %u" with the index
};

struct scenelayout_t {
  tl::rect_t ssrect;  // (0, 0) to the display size of this frame
  scenewindow_t windows[SCENELAYOUT_NUM_WINDOWS];
};

void scenelayout_init(scenelayout_t& obj);
void scenelayout_term(scenelayout_t& obj);
// The default slots and types; names unchanged.
void scenelayout_reset(scenelayout_t& obj);
// The five letters of the windows' types, in index order.
void scenelayout_to_str(const scenelayout_t& obj, tl::string_t& out);
// Sets the type of window i from letter i of the text for each of its first
// five letters that names a type; any other letter leaves its window alone.
void scenelayout_from_str(scenelayout_t& obj, const tl::string_t& text);
// Stores and fetches the letters for a view in the options.
void scenelayout_save(const scenelayout_t& obj, uint32_t view_index);
void scenelayout_load(scenelayout_t& obj, uint32_t view_index);
// ssrect from ImGui's display size of the current frame.
void scenelayout_compute_geometry(scenelayout_t& obj);
