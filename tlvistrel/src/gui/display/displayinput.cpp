/*
 * Zeroes a window's input: no size, no time, nothing held.
 */
#include "gui/display/displayinput.h"

#include <cstring>

void displayinput_init(displayinput_t& obj) { std::memset(&obj, 0, sizeof(obj)); }
