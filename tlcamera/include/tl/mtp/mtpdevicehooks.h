// The hook table of a PTP device and the six protocols' installers.
//
// The device never speaks a vendor dialect itself: every camera-specific step
// goes through one of 37 function slots, filled by the protocol's installer
// once the camera's DeviceInfo has been read (and again after every later
// read). A null slot means the feature is absent; the device
// derives the camera's capability flags from the filled slots. Slots 3-5 and
// 34-36 are never null once a set is installed.
//
// The slot order is part of the contract with the vendor sets and is checked
// here at compile time. Every hook takes the device first and runs on the
// thread that owns the device at that moment: the camera thread, except
// download and download_file, which run on the download worker that has the
// device pinned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tl/camera/cameraenums.h"
#include "tl/core/array.h"
#include "tl/core/string.h"
#include "tl/core/time.h"
#include "tl/mtp/mtpcodes.h"
#include "tl/mtp/mtptables.h"

namespace tl {

struct mtpbuffer_t;
struct mtpdatavalue_t;
struct mtpdevice_t;
struct mtpdevicepropdesc_t;
struct mtpobject_t;

constexpr unsigned MTPDEVICE_NUM_HOOKS = 37;

struct mtpdevicehooks_t {
  bool (*setup)(mtpdevice_t& device);                                            // 0
  bool (*connect)(mtpdevice_t& device);                                          // 1
  void (*disconnect)(mtpdevice_t& device);                                       // 2
  bool (*read_devicepropdesc)(mtpdevice_t& device, mtpdevicepropdesc_t& desc);   // 3
  bool (*read_devicepropvalue)(mtpdevice_t& device, mtpdevicepropdesc_t& desc);  // 4
  bool (*write_devicepropvalue)(mtpdevice_t& device, mtpdevicepropdesc_t& desc,
                                const mtpdatavalue_t& value);                                   // 5
  void (*poll)(mtpdevice_t& device);                                                            // 6
  void (*handle_event)(mtpdevice_t& device, mtpevent_t code, uint32_t param);                   // 7
  bool (*capture)(mtpdevice_t& device);                                                         // 8
  bool (*bulb_start)(mtpdevice_t& device);                                                      // 9
  bool (*bulb_stop)(mtpdevice_t& device);                                                       // 10
  bool (*download)(mtpdevice_t& device, mtpobject_t& object, mtpbuffer_t& buffer);              // 11
  bool (*download_file)(mtpdevice_t& device, mtpobject_t& object);                              // 12
  void (*acknowledge_download)(mtpdevice_t& device, uint32_t handle, bool in_memory, bool ok);  // 13
  bool (*delete_handle)(mtpdevice_t& device, uint32_t handle);                                  // 14
  bool (*delete_object)(mtpdevice_t& device, mtpobject_t& object);                              // 15
  bool (*focus)(mtpdevice_t& device);                                                           // 16
  void (*check_battery)(mtpdevice_t& device);                                                   // 17
  bool (*get_datetime)(mtpdevice_t& device);                                                    // 18
  bool (*set_datetime)(mtpdevice_t& device, int64_t amount, timeunit_t unit);                   // 19
  bool (*enable_liveview)(mtpdevice_t& device, bool enable);                                    // 20
  void (*check_liveview)(mtpdevice_t& device);                                                  // 21
  void (*download_liveview)(mtpdevice_t& device);                                               // 22
  bool (*zoom_liveview)(mtpdevice_t& device, bool enable);                                      // 23
  bool (*move_liveview)(mtpdevice_t& device, int32_t x, int32_t y);                             // 24
  bool (*focus_liveview)(mtpdevice_t& device, cameraliveviewfocus_t step);                      // 25
  bool (*enable_dof)(mtpdevice_t& device, bool enable);                                         // 26
  bool (*enable_video)(mtpdevice_t& device, bool enable);                                       // 27
  void (*check_video)(mtpdevice_t& device);                                                     // 28
  bool (*format)(mtpdevice_t& device);                                                          // 29
  bool (*shutterbutton)(mtpdevice_t& device, camerashutterbuttonstate_t state);                 // 30
  bool (*powerzoom_position)(mtpdevice_t& device, int32_t position);                            // 31
  bool (*powerzoom_direction)(mtpdevice_t& device, camerapowerzoomdirection_t direction);       // 32
  bool (*get_storage_ids)(mtpdevice_t& device, array_t<uint32_t>& ids);                         // 33
  void (*compute_str)(mtpdevice_t& device, string_t& text, const mtpdatavalue_t& value,
                      mtpproperty_t code);                                                  // 34
  bool (*record_error)(mtpdevice_t& device, mtpcommand_t command, mtpresponse_t response);  // 35
  bool (*record_zero_read)(mtpdevice_t& device, mtpcommand_t command);                      // 36
};

namespace detail {
constexpr size_t MTPHOOK_SLOT_BYTES = sizeof(void (*)());
}  // namespace detail

#define TL_MTPHOOK_SLOT_(name, slot) \
  static_assert(offsetof(::tl::mtpdevicehooks_t, name) == (slot) * ::tl::detail::MTPHOOK_SLOT_BYTES, \
                "hook slot " #slot " is " #name)
TL_MTPHOOK_SLOT_(setup, 0);
TL_MTPHOOK_SLOT_(connect, 1);
TL_MTPHOOK_SLOT_(disconnect, 2);
TL_MTPHOOK_SLOT_(read_devicepropdesc, 3);
TL_MTPHOOK_SLOT_(read_devicepropvalue, 4);
TL_MTPHOOK_SLOT_(write_devicepropvalue, 5);
TL_MTPHOOK_SLOT_(poll, 6);
TL_MTPHOOK_SLOT_(handle_event, 7);
TL_MTPHOOK_SLOT_(capture, 8);
TL_MTPHOOK_SLOT_(bulb_start, 9);
TL_MTPHOOK_SLOT_(bulb_stop, 10);
TL_MTPHOOK_SLOT_(download, 11);
TL_MTPHOOK_SLOT_(download_file, 12);
TL_MTPHOOK_SLOT_(acknowledge_download, 13);
TL_MTPHOOK_SLOT_(delete_handle, 14);
TL_MTPHOOK_SLOT_(delete_object, 15);
TL_MTPHOOK_SLOT_(focus, 16);
TL_MTPHOOK_SLOT_(check_battery, 17);
TL_MTPHOOK_SLOT_(get_datetime, 18);
TL_MTPHOOK_SLOT_(set_datetime, 19);
TL_MTPHOOK_SLOT_(enable_liveview, 20);
TL_MTPHOOK_SLOT_(check_liveview, 21);
TL_MTPHOOK_SLOT_(download_liveview, 22);
TL_MTPHOOK_SLOT_(zoom_liveview, 23);
TL_MTPHOOK_SLOT_(move_liveview, 24);
TL_MTPHOOK_SLOT_(focus_liveview, 25);
TL_MTPHOOK_SLOT_(enable_dof, 26);
TL_MTPHOOK_SLOT_(enable_video, 27);
TL_MTPHOOK_SLOT_(check_video, 28);
TL_MTPHOOK_SLOT_(format, 29);
TL_MTPHOOK_SLOT_(shutterbutton, 30);
TL_MTPHOOK_SLOT_(powerzoom_position, 31);
TL_MTPHOOK_SLOT_(powerzoom_direction, 32);
TL_MTPHOOK_SLOT_(get_storage_ids, 33);
TL_MTPHOOK_SLOT_(compute_str, 34);
TL_MTPHOOK_SLOT_(record_error, 35);
TL_MTPHOOK_SLOT_(record_zero_read, 36);
#undef TL_MTPHOOK_SLOT_
static_assert(sizeof(mtpdevicehooks_t) == MTPDEVICE_NUM_HOOKS * detail::MTPHOOK_SLOT_BYTES,
              "the hook table has exactly 37 slots");

// The installers, one per protocol: each fills the hook table of a device
// whose protocol is its own and maps the 14 property bindings. The standard
// set's installer empties the table first; every maker's installer starts
// from it and then overrides only its own slots and bindings. They run
// inside the DeviceInfo read, may talk to the camera and may add vendor codes
// to DeviceInfo's lists; none can fail.
void mtpdevice_generic_parse_deviceinfo(mtpdevice_t& device);  // Standard: Ricoh and unknown makers
void mtpdevice_canon_parse_deviceinfo(mtpdevice_t& device);
void mtpdevice_fujifilm_parse_deviceinfo(mtpdevice_t& device);
void mtpdevice_nikon_parse_deviceinfo(mtpdevice_t& device);
void mtpdevice_sony_parse_deviceinfo(mtpdevice_t& device);
void mtpdevice_umc_parse_deviceinfo(mtpdevice_t& device);

}  // namespace tl
