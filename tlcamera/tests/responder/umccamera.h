// A scripted Sony UMC-R10C camera on the PTP responder's core.
//
// It answers the SDIO operations the way this body does: SDIO_Connect in
// three phases, the extended device info (a u16, then its operations and
// events, then its properties), every property in one all-properties answer
// (u64 count, then entries without a length), property writes, and the
// control operation. The controls act on its properties: S2 puts a photo on
// 0xFFFFC001 (ShootingFileInfo negative until it has been read), S1 brings a
// FocusIndicator result, the zoom drive moves ZoomInfo with the test clock, the
// one-shot zoom controls move it once, the step controls move a value
// through its enumeration, movie recording switches its state. Live view is
// the object 0xFFFFC002. Every control is logged with its value.
//
// DeviceInfo lists only SDIO_Connect and GetExtDeviceInfo beside the
// standard operations; the rest comes with the extended device info. Public
// members take the camera's own lock and never hold it while they call the
// core.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ptpresponder.h"

namespace ptptest {

enum : uint16_t {
  UMC_GET_ALLPROPS = 0x96F6,
  UMC_CONTROL = 0x96F8,
  UMC_SET_PROP = 0x96FA,
  UMC_GET_EXTINFO = 0x96FD,
  UMC_CONNECT = 0x96FE,
  UMC_MOVIE = 0xD60F,
  UMC_ZOOM_WIDE_ONESHOT = 0xD613,
  UMC_ZOOM_TELE_ONESHOT = 0xD614,
  UMC_S2 = 0xD617,
  UMC_S1 = 0xD61D,
  UMC_ZOOM_TELE = 0xD63C,
  UMC_ZOOM_WIDE = 0xD63E,
  UMC_FOCUS_NEAR = 0xD6A3,
  UMC_FOCUS_FAR = 0xD6A4,
  UMC_PROP_ZOOMINFO = 0xD6BF,
  UMC_PROP_SHOOTINGFILEINFO = 0xD6C6,
  UMC_PROP_FOCUSMODE = 0xD6CB,
  UMC_PROP_MOVIESTATE = 0xD6CD,
  UMC_PROP_OPERATINGMODE = 0xD6E2,
  UMC_PROP_SHUTTER = 0xD6EA,
  UMC_PROP_FOCUSINDICATOR = 0xD6EC,
};

constexpr uint32_t UMC_PHOTO_HANDLE = 0xFFFFC001;
constexpr uint32_t UMC_LIVEVIEW_HANDLE = 0xFFFFC002;

class umccamera : public maker_t {
 public:
  struct command_t {
    uint16_t control;
    int32_t value;  // u16 controls as such, step controls sign-extended
    bool operator==(const command_t& o) const { return control == o.control && value == o.value; }
  };

  explicit umccamera(responder& core);
  ~umccamera() override;
  umccamera(const umccamera&) = delete;
  umccamera& operator=(const umccamera&) = delete;

  // ---- Handshake (seen at the next set-up)
  // The first `n` extended device info reads fail (GeneralError); -1: all.
  void fail_extinfo(int n);
  // Replaces the whole extended device info payload; empty: the camera's own.
  void set_extinfo(const bytes_t& payload);
  // Lists these SDIO operations in the extended device info (all five by default).
  void set_sdio_operations(const std::vector<uint16_t>& codes);
  std::vector<uint32_t> connect_phases() const;
  size_t num_extinfo_reads() const;

  // ---- Properties
  void add(const property_t& p);
  void remove(uint16_t code);
  void set_value(uint16_t code, const value_t& v);
  value_t value(uint16_t code) const;
  // ZoomInfo's first byte; listed unless without_zoominfo(). The drive
  // moves it `speed` positions a second of the test clock, within [low, high].
  void set_zoom(int position, int speed = 1000, int low = 0, int high = 255);
  void without_zoominfo();
  int zoom_position() const;
  int zoom_drive() const;  // +1 tele, -1 wide, 0 stopped
  // Sees (and may change) every all-properties answer last.
  void set_answer_filter(std::function<void(bytes_t&)> filter);
  // The all-properties answer as the camera writes it.
  bytes_t allprops() const;
  // One entry in the camera's layout.
  static void write_entry(bytes_t& out, const property_t& p);

  // ---- Scripts
  // S2 puts the photo on 0xFFFFC001 at the `polls`-th poll after the press
  // (0 and 1: the next; -1: never).
  void set_photo(const object_t& photo, int polls);
  // S1 sets FocusIndicator to `result` at the `polls`-th poll (-1: never).
  void set_focus(uint16_t result, int polls);
  void set_liveview(const bytes_t& frame);

  // ---- Control log
  std::vector<command_t> commands() const;
  void clear_commands();

  // ---- maker_t (locked)
  bool handle(responder& core, const operation_t& op, bool listed, answer_t& a,
              std::vector<event_t>& events) override;
  void poll(responder& core, std::vector<event_t>& events) override;

 private:
  property_t* find(uint16_t code);
  const property_t* find(uint16_t code) const;
  void write_allprops(bytes_t& out) const;
  void write_extinfo(bytes_t& out) const;
  void control(uint16_t code, int32_t value);
  void move_zoom();
  void step(uint16_t code, int32_t delta);

  responder& core_;
  mutable std::mutex mutex_;
  std::vector<property_t> props_;
  std::vector<uint16_t> sdio_ = {UMC_GET_ALLPROPS, UMC_CONTROL, UMC_SET_PROP, UMC_GET_EXTINFO, UMC_CONNECT};
  bytes_t extinfo_;
  int extinfo_failures_ = 0;
  size_t extinfo_reads_ = 0;
  std::vector<uint32_t> phases_;
  std::function<void(bytes_t&)> filter_;
  std::vector<command_t> commands_;
  bool has_zoom_ = true;
  int zoom_ = 0, zoom_speed_ = 1000, zoom_low_ = 0, zoom_high_ = 255, zoom_drive_ = 0;
  int64_t zoom_since_ = 0, zoom_carry_ = 0;
  int photo_polls_ = 1, photo_due_ = -1;
  uint16_t focus_result_ = 2;
  int focus_polls_ = 1, focus_due_ = -1;
};

}  // namespace ptptest
