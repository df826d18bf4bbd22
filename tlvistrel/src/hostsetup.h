// What both hosts of the logic (the command line and the desktop) do alike
// around their ticks: the simulated-camera rule at start and the lines a
// person reads in the terminal and the log (what runs where, the camera
// counts as they change, a lost camera, every saved photo).
#pragma once

#include <cstdint>

#include "tl/grid/gridphoto.h"

// Sets up the simulated cameras unless the user chose otherwise: the count of
// VISTREL4_SIMULATED_CAMERAS when given (0: none), else 3 when
// tlcamera.num_test_devices was not set and no USB camera is present. Returns
// the count in force (-1: left to tlcamera.num_test_devices as set).
int host_setup_simulated_cameras(bool usb_camera_present);
// The rule above, asking the USB bus only when the count is not chosen
// otherwise: the enumeration touches every USB device's descriptors.
int host_choose_simulated_cameras();

// The start lines: product and `mode`, data folder, log file, photo folder,
// the simulated cameras (`simulated` as host_setup_simulated_cameras gave it)
// and the External API.
void host_log_start(const char* mode, int simulated);
// The lines of one tick's update flags: the camera counts when they changed,
// a Warning when a camera was lost.
void host_log_changes(uint16_t flags);
void host_log_photo_saved(const tl::gridphoto_t& photo);
