// The desktop's GPU device, made and ended for the application object: each
// new view's interface context gets the scene's fixed dock layout, and the
// device is the instance the display windows draw with. A plain header:
// the application object holds the device behind a pointer and does not
// compile against the immediate-mode library. Main thread only.
#pragma once

struct gpu_t;

// A new device, made the instance; `step(user)` runs between the long steps
// of opening it (null: nothing).
gpu_t* displaydevice_create(void (*step)(void* user), void* user);
// Shuts the device down (no longer the instance when it was) and frees it.
// Null: nothing.
void displaydevice_destroy(gpu_t* gpu);
