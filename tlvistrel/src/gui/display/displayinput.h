// The input of one GPU display window for its next frame: frame-buffer size,
// time since the previous frame, mouse in frame-buffer pixels, wheel steps
// gathered since the previous frame, modifiers and the 15 keys of the
// immediate-mode interface's key map (Tab, Left, Right, Up, Down, Page Up,
// Page Down, Home, End, Insert, Delete, Backspace, Space, Return, Escape).
#pragma once

#include <cstdint>

constexpr int DISPLAYINPUT_NUM_KEYS = 15;

struct displayinput_t {
  int32_t width;
  int32_t height;
  float deltaTime;
  int32_t mouseX;
  int32_t mouseY;
  float mouseWheel;
  bool mouseDown[3];  // left, right, middle
  bool keyAlt;
  bool keyShift;
  bool keyCtrl;   // the Control key
  bool keySuper;  // the Meta (Command, Windows) key
  bool keysDown[DISPLAYINPUT_NUM_KEYS];
};

void displayinput_init(displayinput_t& obj);
inline void displayinput_term(displayinput_t&) {}
