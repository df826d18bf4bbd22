// The dock layer's tree in the view's settings file (scenedockini.h).
#include "gui/scene/scenedockini.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "tl/core/debug.h"

namespace {

// The one name is used to register the handler, to find it again and to write the section header,
// so a changed name leaves sections saved under the old one unread.
const char* const k_type = "SceneDock";

// One per context: what its file held, and what it is to write.
struct settings_t {
  scenedockstored_t state;
  // Points at a string literal set by scenedock_parse, so nobody frees it.
  const char* why;
  // Meaningful only while state is SCENEDOCKSTORED_Valid; clear_all and read_init leave old
  // contents here.
  scenedock_t layout;
  // While reading the section: its lines.
  bool in_section;
  // ImGui hands over one line at a time, but the tree can be judged only as a whole, so the text
  // is gathered here until apply_all.
  std::string lines;
};

settings_t* settings_of(ImGuiSettingsHandler* handler) { return static_cast<settings_t*>(handler->UserData); }

bool read_float(const char*& p, float& out) {
  char* end = nullptr;
  out = std::strtof(p, &end);
  // Infinity and NaN are refused here, so no caller has to test for them. On failure p stays where
  // it was, though out has been written.
  if (end == p || !std::isfinite(out)) return false;
  p = end;
  return true;
}

bool read_int(const char*& p, long& out) {
  char* end = nullptr;
  // A number too large for a long comes back as the type's limit, which the callers' range checks
  // then refuse.
  out = std::strtol(p, &end, 10);
  if (end == p) return false;
  p = end;
  return true;
}

bool skip(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

// One line of the section, split at its '='.
struct line_t {
  std::string key;
  std::string value;
};

// Reads one subtree in pre-order from lines[at]; -1 when they do not make one.
int read_subtree(const std::vector<line_t>& tree, size_t& at, scenedock_t& out, int depth, const char*& why) {
  // Reached when a split is not followed by both of its subtrees, as with a lone Split line.
  if (at >= tree.size()) {
    why = "the tree ends early";
    return -1;
  }
  // Checked before anything is appended, so a long or deeply nested file can neither overrun the
  // node array nor recurse without end.
  if (depth > SCENEDOCK_MAX_NODES || out.num_nodes >= SCENEDOCK_MAX_NODES) {
    why = "too many nodes";
    return -1;
  }
  const line_t& l = tree[at++];
  const char* p = l.value.c_str();
  // Starting from a leaf gives the fields the line does not set their neutral values: no children
  // and unused tab slots of -1.
  scenedocknode_t n = scenedock_leaf(0);
  if (l.key == "Split") {
    if (std::strncmp(p, "LeftRight,", 10) == 0) {
      n.side_by_side = true;
      p += 10;
    } else if (std::strncmp(p, "TopBottom,", 10) == 0) {
      n.side_by_side = false;
      p += 10;
    } else {
      why = "a split is neither LeftRight nor TopBottom";
      return -1;
    }
    // The number must use up the whole value, so "0.5x" is refused as well as 0 and 1.
    if (!read_float(p, n.ratio) || *p != 0 || !scenedock_is_share(n.ratio)) {
      why = "a split's share is not a number between 0 and 1";
      return -1;
    }
    // The split is appended before its children, which puts the root at index 0, where the rest of
    // the tree code expects it. Split, Split, Leaf, Leaf, Leaf become nodes 0 to 4: node 1 gets
    // children 2 and 3, node 0 gets 1 and 4.
    const int i = scenedock_append(out, n);
    const int a = read_subtree(tree, at, out, depth + 1, why);
    if (a < 0) return -1;
    const int b = read_subtree(tree, at, out, depth + 1, why);
    if (b < 0) return -1;
    out.nodes[i].first = int8_t(a);
    out.nodes[i].second = int8_t(b);
    // The node was appended with the leaf defaults, which hold window 0 as a tab, so the tabs are
    // cleared once the children are known.
    out.nodes[i].num_tabs = 0;
    out.nodes[i].active = -1;
    return i;
  }
  // "Leaf=2,*3": its windows in tab order, the one in front starred.
  n.num_tabs = 0;
  n.active = -1;
  // For "2,*3" the first round adds 2 and passes the comma; the second sees the star, adds 3 and
  // makes it the front one.
  while (*p != 0) {
    const bool active = skip(p, '*');
    long w = -1;
    // The count test keeps the tabs inside their array even when a window is repeated. The repeat
    // itself is caught later by scenedock_is_valid.
    if (!read_int(p, w) || w < 0 || w >= SCENELAYOUT_NUM_WINDOWS || n.num_tabs == SCENELAYOUT_NUM_WINDOWS ||
        (*p != ',' && *p != 0)) {
      why = "a leaf names a window that does not exist";
      return -1;
    }
    if (active) {
      if (n.active >= 0) {
        why = "a leaf has two windows in front";
        return -1;
      }
      n.active = int8_t(w);
    }
    n.tabs[n.num_tabs++] = int8_t(w);
    skip(p, ',');
  }
  if (n.num_tabs == 0) {
    why = "a leaf holds no window";
    return -1;
  }
  // A window alone in its leaf may lack the star, since only it can be in front.
  if (n.active < 0) {
    if (n.num_tabs > 1) {
      why = "a leaf of tabs has none in front";
      return -1;
    }
    n.active = n.tabs[0];
  }
  return scenedock_append(out, n);
}

void write_subtree(const scenedock_t& obj, int node, ImGuiTextBuffer* out) {
  const scenedocknode_t& n = obj.nodes[node];
  if (scenedocknode_is_split(n)) {
    // Six decimals: a share nearer 0 or 1 than they keep is written as
    // the nearest one they do, not as 0 or 1, which would not read back.
    const float share = std::min(std::max(n.ratio, 0.000001f), 0.999999f);
    out->appendf("Split=%s,%f\n", n.side_by_side ? "LeftRight" : "TopBottom", double(share));
    // First before second is the order read_subtree expects; the lines carry no indices, so the
    // order alone holds the shape.
    write_subtree(obj, n.first, out);
    write_subtree(obj, n.second, out);
    return;
  }
  out->append("Leaf=");
  for (int t = 0; t < n.num_tabs; ++t)
    out->appendf("%s%s%d", t > 0 ? "," : "", n.tabs[t] == n.active ? "*" : "", int(n.tabs[t]));
  out->append("\n");
}

void clear_all(ImGuiContext*, ImGuiSettingsHandler* handler) { settings_of(handler)->state = SCENEDOCKSTORED_None; }

void read_init(ImGuiContext*, ImGuiSettingsHandler* handler) {
  settings_t& s = *settings_of(handler);
  // A file without the section leaves this state, which tells the caller that nothing was stored
  // rather than that something was wrong.
  s.state = SCENEDOCKSTORED_None;
  s.in_section = false;
  s.lines.clear();
}

void* read_open(ImGuiContext*, ImGuiSettingsHandler* handler, const char* name) {
  settings_t& s = *settings_of(handler);
  // A null return makes ImGui skip the lines of the entry.
  if (std::strcmp(name, "Layout") != 0) return nullptr;
  s.in_section = true;
  // If the section occurs twice, the later one replaces the earlier.
  s.lines.clear();
  return &s;
}

void read_line(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
  settings_t& s = *static_cast<settings_t*>(entry);
  s.lines += line;
  // ImGui passes the line without its end, which scenedock_parse needs to tell the lines apart.
  s.lines += '\n';
}

void apply_all(ImGuiContext*, ImGuiSettingsHandler* handler) {
  settings_t& s = *settings_of(handler);
  if (!s.in_section) return;
  s.in_section = false;
  // A refused section leaves s.layout as it was, because the parser writes its result only on
  // success.
  s.state = scenedock_parse(s.lines.c_str(), s.layout, &s.why);
}

void write_all(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
  const settings_t& s = *settings_of(handler);
  // A section that was refused is not written back; the next scenedock_store makes the state valid
  // and the section returns.
  if (s.state != SCENEDOCKSTORED_Valid) return;
  const scenedock_t& d = s.layout;
  out->appendf("[%s][Layout]\nPanels=%d,%d\n", k_type, d.filmstrip ? 1 : 0, d.toolpanels ? 1 : 0);
  if (d.num_nodes > 0) write_subtree(d, 0, out);
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w)
    if (d.floating[w])
      out->appendf("Float=%d,%f,%f,%f,%f\n", w, double(d.floats[w].left), double(d.floats[w].top),
                   double(tl::rect_width(d.floats[w])), double(tl::rect_height(d.floats[w])));
  out->append("\n");
}

// After the context wrote its file for the last time.
void release(ImGuiContext*, ImGuiContextHook* hook) { delete static_cast<settings_t*>(hook->UserData); }

settings_t* current_settings() {
  if (!ImGui::GetCurrentContext()) return nullptr;
  ImGuiSettingsHandler* handler = ImGui::FindSettingsHandler(k_type);
  return handler ? settings_of(handler) : nullptr;
}

}  // namespace

scenedockstored_t scenedock_parse(const char* text, scenedock_t& out, const char** why_out) {
  const char* why = nullptr;
  auto invalid = [&](const char* reason) {
    // The exact reason left by read_subtree wins over the general one given at the call.
    if (why_out) *why_out = why ? why : reason;
    return SCENEDOCKSTORED_Invalid;
  };
  // -1 means the Panels line has not been seen, which serves both to refuse a second one and to
  // notice a missing one.
  int filmstrip = -1, toolpanels = -1;
  std::vector<line_t> tree;
  bool floating[SCENELAYOUT_NUM_WINDOWS] = {};
  tl::rect_t floats[SCENELAYOUT_NUM_WINDOWS];
  for (tl::rect_t& r : floats) tl::rect_init(r);
  // A null text is read as an empty one, which is then invalid for want of the Panels line.
  for (const char* p = text ? text : ""; *p != 0;) {
    const char* end = std::strchr(p, '\n');
    std::string line = end ? std::string(p, size_t(end - p)) : std::string(p);
    p = end ? end + 1 : p + line.size();
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return invalid("a line is not key=value");
    const line_t l{line.substr(0, eq), line.substr(eq + 1)};
    const char* v = l.value.c_str();
    if (l.key == "Panels") {
      long a = -1, b = -1;
      if (filmstrip >= 0 || !read_int(v, a) || !skip(v, ',') || !read_int(v, b) || *v != 0 || (a != 0 && a != 1) ||
          (b != 0 && b != 1))
        return invalid("the panel toggles are not 0 or 1, once");
      filmstrip = int(a);
      toolpanels = int(b);
    } else if (l.key == "Split" || l.key == "Leaf") {
      tree.push_back(l);
    } else if (l.key == "Float") {
      long w = -1;
      float x = 0, y = 0, width = 0, height = 0;
      if (!read_int(v, w) || w < 0 || w >= SCENELAYOUT_NUM_WINDOWS) return invalid("a floating window does not exist");
      if (!skip(v, ',') || !read_float(v, x) || !skip(v, ',') || !read_float(v, y) || !skip(v, ',') ||
          !read_float(v, width) || !skip(v, ',') || !read_float(v, height) || *v != 0 || width < 1.0f || height < 1.0f)
        return invalid("a floating window's place is not four numbers");
      if (floating[w]) return invalid("a window floats twice");
      floating[w] = true;
      tl::rect_set(floats[w], x, y, x + width, y + height);
    } else {
      return invalid("a line names nothing the layout has");
    }
  }
  if (filmstrip < 0) return invalid("the panel toggles are missing");

  // Built in a local, so the caller's layout stays untouched on every invalid return.
  scenedock_t layout;
  scenedock_init(layout);
  // scenedock_init has built the default tree; it is emptied here so the nodes read from the text
  // start at index 0.
  layout.num_nodes = 0;
  layout.filmstrip = filmstrip == 1;
  layout.toolpanels = toolpanels == 1;
  size_t at = 0;
  // No tree lines at all is allowed: every window shown may be floating.
  if (!tree.empty()) {
    if (read_subtree(tree, at, layout, 0, why) < 0) return invalid("the tree does not read");
    // One root uses up all the lines, so anything left over would be a second tree.
    if (at != tree.size()) return invalid("lines follow the tree");
  }
  for (int w = 0; w < SCENELAYOUT_NUM_WINDOWS; ++w) {
    layout.floating[w] = floating[w];
    layout.floats[w] = floats[w];
  }
  if (!scenedock_is_valid(layout)) return invalid("a window is missing, repeated or not shown by the panels");
  out = layout;
  if (why_out) *why_out = nullptr;
  return SCENEDOCKSTORED_Valid;
}

void scenedock_context_hook(void*, ImGuiContext* context, uint32_t) {
  if (!TL_ASSERT(context != nullptr)) return;
  // Owned by the context: the shutdown hook below deletes it, while the handler only points to it.
  settings_t* s = new settings_t{};
  s->state = SCENEDOCKSTORED_None;
  s->why = nullptr;
  ImGuiSettingsHandler handler;
  handler.TypeName = k_type;
  handler.TypeHash = ImHashStr(k_type);
  handler.ClearAllFn = clear_all;
  handler.ReadInitFn = read_init;
  handler.ReadOpenFn = read_open;
  handler.ReadLineFn = read_line;
  handler.ApplyAllFn = apply_all;
  handler.WriteAllFn = write_all;
  handler.UserData = s;
  context->SettingsHandlers.push_back(handler);
  ImGuiContextHook hook;
  hook.Type = ImGuiContextHookType_Shutdown;
  hook.Callback = release;
  hook.UserData = s;
  ImGui::AddContextHook(context, &hook);
}

scenedockstored_t scenedock_fetch(scenedock_t& out, const char** why) {
  const settings_t* s = current_settings();
  if (why) *why = nullptr;
  if (!s) return SCENEDOCKSTORED_None;
  if (s->state == SCENEDOCKSTORED_Valid) out = s->layout;
  if (s->state == SCENEDOCKSTORED_Invalid && why) *why = s->why;
  return s->state;
}

void scenedock_store(const scenedock_t& obj) {
  settings_t* s = current_settings();
  if (!s) return;
  s->layout = obj;
  // A drag belongs to the running frame; kept here, it would come back as a drag in progress for
  // whoever fetches the layout.
  s->layout.drag.window = -1;
  s->state = SCENEDOCKSTORED_Valid;
  ImGui::MarkIniSettingsDirty();
}
