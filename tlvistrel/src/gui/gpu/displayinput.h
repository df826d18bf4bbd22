// The input of one GPU display window for its next frame: frame-buffer size,
// time since the previous frame, mouse in frame-buffer pixels, wheel steps
// gathered since the previous frame, modifiers and the 15 keys of the
// immediate-mode interface's key map (Tab, Left, Right, Up, Down, Page Up,
// Page Down, Home, End, Insert, Delete, Backspace, Space, Return, Escape).
//
// The interface reads button and key states once a frame and keeps no queue
// of its own, so the record latches the transitions between frames: each
// switch (the three buttons, then the 15 keys) changes at most once a frame,
// in the order the window system sent them. A tap between two frames is a
// press in one frame and its release in the next; two taps are four frames.
// `mouseDown` and `keysDown` are what the coming frame sees
// (displayinput_next_frame sets them); `held` is the state the window
// system last reported.
#pragma once

#include <cstdint>

constexpr int DISPLAYINPUT_NUM_KEYS = 15;
constexpr int DISPLAYINPUT_NUM_BUTTONS = 3;
// Buttons 0 to 2, then key k at DISPLAYINPUT_NUM_BUTTONS + k.
constexpr int DISPLAYINPUT_NUM_SWITCHES = DISPLAYINPUT_NUM_BUTTONS + DISPLAYINPUT_NUM_KEYS;
constexpr int DISPLAYINPUT_QUEUE_SIZE = 32;

struct displayinputchange_t {
  int8_t which;  // the switch
  bool down;
  int32_t x, y;  // the mouse where it changed, frame-buffer pixels
};

struct displayinput_t {
  int32_t width;
  int32_t height;
  float deltaTime;
  int32_t mouseX;
  int32_t mouseY;
  float mouseWheel;
  bool mouseDown[DISPLAYINPUT_NUM_BUTTONS];  // left, right, middle
  bool keyAlt;
  bool keyShift;
  bool keyCtrl;   // the Control key
  bool keySuper;  // the Meta (Command, Windows) key
  bool keysDown[DISPLAYINPUT_NUM_KEYS];
  // The pointer is not over the window (it left, or a modal dialog blocks
  // it): the interface then has no mouse position at all.
  bool mouseNone;
  // The latest pointer position; the frame takes a button's own position
  // when that button changes in it.
  int32_t pointerX;
  int32_t pointerY;
  bool held[DISPLAYINPUT_NUM_SWITCHES];
  int32_t num_changes;
  displayinputchange_t changes[DISPLAYINPUT_QUEUE_SIZE];
};

void displayinput_init(displayinput_t& obj);
inline void displayinput_term(displayinput_t&) {}

// A switch the window system reports down or up; a report of the state it
// already has (an auto-repeated press) changes nothing.
void displayinput_set(displayinput_t& obj, int which, bool down);
void displayinput_set_button(displayinput_t& obj, int button, bool down);
void displayinput_set_key(displayinput_t& obj, int key, bool down);
void displayinput_move(displayinput_t& obj, int32_t x, int32_t y);
// The pointer left the window.
void displayinput_leave(displayinput_t& obj);
// Every button, key and modifier let go: the window lost the focus, was
// hidden or deactivated, or a popup took the mouse, so it will not hear the
// releases.
void displayinput_release_all(displayinput_t& obj);
// Before a frame: each switch takes its next queued change, and the mouse
// the position of a button that changed or else the latest one.
void displayinput_next_frame(displayinput_t& obj);
// After a frame: the wheel steps are used up.
void displayinput_end_frame(displayinput_t& obj);
// Something is held or waits for a frame: the next frames must be drawn.
bool displayinput_busy(const displayinput_t& obj);
