// The Nikon hook set: the standard set with a Nikon layer on top.
//
// While connected the camera is kept in application mode. Events come only
// from the vendor GetEvent operation (the interrupt pipe is drained and its
// events dropped), and every poll first asks DeviceReady whether the camera
// is idle: that answer ends autofocus, capture and movie tasks, and an
// answer that is neither idle nor busy fails whatever is pending, so a
// camera that reports an error never leaves a task hanging. Photos taken
// into the camera's RAM (SDRAM) are announced by vendor events and freed on
// the camera when they are not downloaded. Per-model constants fill what the
// cameras do not report. The state lives in the device's `nikon` record.
#pragma once

#include <cstdint>

#include "tl/mtp/mtpdevice.h"

namespace tl {

bool mtpdevice_nikon_setup(mtpdevice_t& device);
bool mtpdevice_nikon_connect(mtpdevice_t& device);
void mtpdevice_nikon_disconnect(mtpdevice_t& device);
void mtpdevice_nikon_poll(mtpdevice_t& device);
void mtpdevice_nikon_handle_event(mtpdevice_t& device, mtpevent_t code, uint32_t param);
void mtpdevice_nikon_acknowledge_download(mtpdevice_t& device, uint32_t handle, bool in_memory, bool ok);
bool mtpdevice_nikon_record_error(mtpdevice_t& device, mtpcommand_t command, mtpresponse_t response);

// Must not be called while `in_appmode` is set; does nothing unless the
// camera lists ApplicationMode.
void mtpdevice_nikon_enable_applicationmode(mtpdevice_t& device, bool on);
// Whether the camera is idle; ends or fails the pending autofocus, capture
// and movie start by its answer.
bool mtpdevice_nikon_check_deviceready(mtpdevice_t& device);

// Reads the events of one GetEvent payload (u16 count, then count records
// of u16 code and u32 parameter) and hands each to mtpdevice_handle; a
// count that disagrees with the payload size is logged and the smaller used.
// The number of records handled.
uint64_t mtpdevice_nikon_handle_events(mtpdevice_t& device, const mtpbuffer_t& payload);

}  // namespace tl
