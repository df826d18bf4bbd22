/*
 * Turns button and key events into states that change slowly enough for a reader that looks once a
 * frame. The setters record each real change in held and queue it; displayinput_next_frame moves
 * queued changes into mouseDown and keysDown. Applying the whole queue brings those level with
 * held, a rule collapse keeps too.
 */
#include "gui/gpu/displayinput.h"

#include <cstring>

namespace {

// Switch 5 is keysDown[2], after the three buttons; the number must already be in range.
bool& fed(displayinput_t& obj, int which) {
  return which < DISPLAYINPUT_NUM_BUTTONS ? obj.mouseDown[which] : obj.keysDown[which - DISPLAYINPUT_NUM_BUTTONS];
}

// A full queue keeps only what matters: each switch's last state, once. Taps
// inside it are lost, but nothing stays held.
void collapse(displayinput_t& obj) {
  // The rebuilt queue has at most 18 entries, one per switch, so it fits the 32 places.
  obj.num_changes = 0;
  for (int s = 0; s < DISPLAYINPUT_NUM_SWITCHES; ++s)
    if (fed(obj, s) != obj.held[s])
      obj.changes[obj.num_changes++] = displayinputchange_t{int8_t(s), obj.held[s], obj.pointerX, obj.pointerY};
}

}  // namespace

void displayinput_init(displayinput_t& obj) { std::memset(&obj, 0, sizeof(obj)); }

void displayinput_set(displayinput_t& obj, int which, bool down) {
  if (which < 0 || which >= DISPLAYINPUT_NUM_SWITCHES || obj.held[which] == down) return;
  // Set before collapse runs, which reads held and so takes in this change.
  obj.held[which] = down;
  if (obj.num_changes == DISPLAYINPUT_QUEUE_SIZE) {
    collapse(obj);
    return;
  }
  obj.changes[obj.num_changes++] = displayinputchange_t{int8_t(which), down, obj.pointerX, obj.pointerY};
}

void displayinput_set_button(displayinput_t& obj, int button, bool down) {
  if (button >= 0 && button < DISPLAYINPUT_NUM_BUTTONS) displayinput_set(obj, button, down);
}

void displayinput_set_key(displayinput_t& obj, int key, bool down) {
  if (key >= 0 && key < DISPLAYINPUT_NUM_KEYS) displayinput_set(obj, DISPLAYINPUT_NUM_BUTTONS + key, down);
}

void displayinput_move(displayinput_t& obj, int32_t x, int32_t y) {
  obj.pointerX = x;
  obj.pointerY = y;
  obj.mouseNone = false;
}

void displayinput_leave(displayinput_t& obj) { obj.mouseNone = true; }

void displayinput_release_all(displayinput_t& obj) {
  // Releases are queued behind any waiting press; the modifiers have no queue and drop at once.
  for (int s = 0; s < DISPLAYINPUT_NUM_SWITCHES; ++s) displayinput_set(obj, s, false);
  obj.keyAlt = obj.keyShift = obj.keyCtrl = obj.keySuper = false;
}

void displayinput_next_frame(displayinput_t& obj) {
  bool taken[DISPLAYINPUT_NUM_SWITCHES] = {};
  bool waiting[DISPLAYINPUT_NUM_SWITCHES] = {};
  bool moved = false;
  int kept = 0;
  for (int i = 0; i < obj.num_changes; ++i) {
    const displayinputchange_t c = obj.changes[i];
    // One change per switch and frame, each switch's in its own order.
    if (taken[c.which] || waiting[c.which]) {
      waiting[c.which] = true;
      // Packing in place works because kept never passes i. With left down, up, down queued, this
      // frame takes the first and keeps up, down.
      obj.changes[kept++] = c;
      continue;
    }
    taken[c.which] = true;
    fed(obj, c.which) = c.down;
    // Only the first button change sets the position; a second button in the same frame shares it.
    if (c.which < DISPLAYINPUT_NUM_BUTTONS && !moved) {
      obj.mouseX = c.x;
      obj.mouseY = c.y;
      moved = true;
    }
  }
  obj.num_changes = kept;
  if (!moved) {
    obj.mouseX = obj.pointerX;
    obj.mouseY = obj.pointerY;
  }
}

void displayinput_end_frame(displayinput_t& obj) { obj.mouseWheel = 0.0f; }

bool displayinput_busy(const displayinput_t& obj) {
  if (obj.num_changes > 0) return true;
  for (bool h : obj.held)
    if (h) return true;
  return false;
}
