// The display's input record over real ImGui frames on the recording
// backend: the window system's transitions between two frames, as the
// interface sees them frame by frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/gpu/displayinput.h"
#include "guitest.h"
#include "imgui.h"

namespace {

const int RIGHT = 2;  // the key map's Right arrow

// What a frame saw of the Right key and the left button.
std::string seen() {
  std::string s;
  const int key = ImGui::GetKeyIndex(ImGuiKey_RightArrow);
  if (ImGui::IsKeyPressed(key, false)) s += "press ";
  if (ImGui::IsKeyDown(key)) s += "down ";
  if (ImGui::IsKeyReleased(key)) s += "release ";
  if (ImGui::IsMouseClicked(0)) s += "click ";
  if (ImGui::IsMouseDown(0)) s += "held ";
  if (ImGui::IsMouseReleased(0)) s += "up ";
  if (!ImGui::IsMousePosValid()) s += "nomouse ";
  return s.empty() ? "-" : s.substr(0, s.size() - 1);
}

// A step of the window system between two frames.
enum event_t { KEY_DOWN, KEY_UP, BUTTON_DOWN, BUTTON_UP, LEAVE, MOVE, RELEASE_ALL, FRAME };

struct case_t {
  const char* name;
  std::vector<event_t> events;
  std::vector<std::string> frames;  // what each FRAME saw
};

TEST(DisplayInput, EachTransitionIsSeenInExactlyOneFrame) {
  const case_t cases[] = {
      {"a tap between two frames", {KEY_DOWN, KEY_UP, FRAME, FRAME, FRAME}, {"press down", "release", "-"}},
      {"held over three frames",
       {KEY_DOWN, FRAME, FRAME, FRAME, KEY_UP, FRAME},
       {"press down", "down", "down", "release"}},
      {"two taps between two frames",
       {KEY_DOWN, KEY_UP, KEY_DOWN, KEY_UP, FRAME, FRAME, FRAME, FRAME, FRAME},
       {"press down", "release", "press down", "release", "-"}},
      {"an auto-repeated press changes nothing",
       {KEY_DOWN, FRAME, KEY_DOWN, FRAME, KEY_UP, FRAME},
       {"press down", "down", "release"}},
      {"a click between two frames", {BUTTON_DOWN, BUTTON_UP, FRAME, FRAME}, {"click held", "up"}},
      {"a tap and a click together",
       {KEY_DOWN, BUTTON_DOWN, KEY_UP, BUTTON_UP, FRAME, FRAME},
       {"press down click held", "release up"}},
      {"focus lost while held",
       {KEY_DOWN, BUTTON_DOWN, FRAME, RELEASE_ALL, FRAME, FRAME},
       {"press down click held", "release up", "-"}},
      {"the pointer leaves", {MOVE, FRAME, LEAVE, FRAME, MOVE, FRAME}, {"-", "nomouse", "-"}},
  };
  guitest::device dev;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    guitest::view v(dev.gpu);
    displayinput_t input;
    displayinput_init(input);
    input.width = 200;
    input.height = 100;
    input.deltaTime = 1.0f / 30.0f;
    std::vector<std::string> frames;
    for (event_t e : c.events) {
      switch (e) {
        case KEY_DOWN: displayinput_set_key(input, RIGHT, true); break;
        case KEY_UP: displayinput_set_key(input, RIGHT, false); break;
        case BUTTON_DOWN: displayinput_set_button(input, 0, true); break;
        case BUTTON_UP: displayinput_set_button(input, 0, false); break;
        case LEAVE: displayinput_leave(input); break;
        case MOVE: displayinput_move(input, 50, 40); break;
        case RELEASE_ALL: displayinput_release_all(input); break;
        case FRAME:
          displayinput_next_frame(input);
          guitest::frame(v, input, [&] { frames.push_back(seen()); });
          displayinput_end_frame(input);
          break;
      }
    }
    EXPECT_EQ(frames, c.frames);
    EXPECT_FALSE(displayinput_busy(input)) << "nothing held or waiting at the end";
  }
}

// A click lands where it was pressed, though the pointer moved on before the
// frame; the next frame follows the pointer.
TEST(DisplayInput, AButtonTakesItsOwnPositionAndAFullQueueKeepsTheLastStates) {
  displayinput_t input;
  displayinput_init(input);
  displayinput_move(input, 10, 20);
  displayinput_set_button(input, 0, true);
  displayinput_move(input, 300, 200);
  displayinput_next_frame(input);
  EXPECT_TRUE(input.mouseDown[0]);
  EXPECT_EQ(input.mouseX, 10);
  EXPECT_EQ(input.mouseY, 20);
  displayinput_next_frame(input);
  EXPECT_EQ(input.mouseX, 300);

  // Far more taps than the queue holds, the key left down at the end.
  for (int i = 0; i < 100; ++i) {
    displayinput_set_key(input, RIGHT, true);
    displayinput_set_key(input, RIGHT, false);
  }
  displayinput_set_key(input, RIGHT, true);
  displayinput_set_button(input, 0, false);
  for (int i = 0; i < DISPLAYINPUT_QUEUE_SIZE * 2; ++i) displayinput_next_frame(input);
  EXPECT_TRUE(input.keysDown[RIGHT]);
  EXPECT_FALSE(input.mouseDown[0]) << "the release was kept";
  displayinput_release_all(input);
  displayinput_next_frame(input);
  EXPECT_FALSE(input.keysDown[RIGHT]);
  EXPECT_FALSE(displayinput_busy(input));
}

}  // namespace
