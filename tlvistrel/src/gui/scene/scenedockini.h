// The dock layer's tree kept in the view's ImGui settings file, under the
// section [SceneDock][Layout]: the panel toggles it was built for, its nodes
// one a line in pre-order (a split's way and share, a leaf's windows in tab
// order with the one in front starred) and the floating windows' places:
//
//   [SceneDock][Layout]
//   Panels=1,1
//   Split=TopBottom,0.800000
//   Split=LeftRight,0.200000
//   Leaf=*2,3
//   Leaf=*0
//   Leaf=*1
//   Float=4,310.000000,220.000000,320.000000,240.000000
//
// A settings handler that the GPU device's context hook registers on each
// new context (scenedock_context_hook) before its first frame loads the file
// reads the section; scenedock_parse refuses any section it cannot use whole.
// GUI thread only.
#pragma once

#include <cstdint>

#include "gui/scene/scenedocktree.h"

struct ImGuiContext;

// Where the settings file stands for the current context's dock layer.
enum scenedockstored_t { SCENEDOCKSTORED_None, SCENEDOCKSTORED_Valid, SCENEDOCKSTORED_Invalid };

// Registers the settings handler "SceneDock" on a new context (a
// gpucontexthook_t: called before the context's first frame).
void scenedock_context_hook(void* user, ImGuiContext* context, uint32_t view_index);
// Reads the lines of a [SceneDock][Layout] section (without its header);
// `out` gets the layout when it is valid, `why` (when given) what is wrong
// otherwise.
scenedockstored_t scenedock_parse(const char* lines, scenedock_t& out, const char** why = nullptr);
// The layout the current context's settings file held; `out` gets it when
// valid, `why` what was wrong when not.
scenedockstored_t scenedock_fetch(scenedock_t& out, const char** why = nullptr);
// Keeps the layout for the current context's settings file and marks it for
// saving; nothing without the handler.
void scenedock_store(const scenedock_t& obj);
