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
// standard operations; the rest comes with the extended device info. The
// body it shares with the Sony Alpha camera is sonyfamilycamera.h.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sonyfamilycamera.h"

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

constexpr uint32_t UMC_PHOTO_HANDLE = SONYFAMILY_PHOTO_HANDLE;
constexpr uint32_t UMC_LIVEVIEW_HANDLE = SONYFAMILY_LIVEVIEW_HANDLE;

class umccamera : public sonyfamilycamera {
 public:
  explicit umccamera(responder& core);
  ~umccamera() override;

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
  void set_value(uint16_t code, const value_t& v);
  // ZoomInfo's first byte; listed unless without_zoominfo(). The drive
  // moves it `speed` positions a second of the test clock, within [low, high].
  void set_zoom(int position, int speed = 1000, int low = 0, int high = 255);
  void without_zoominfo();
  int zoom_position() const;
  // Sees (and may change) every all-properties answer last.
  void set_answer_filter(std::function<void(bytes_t&)> filter);
  // The all-properties answer as the camera writes it (entries by write_entry).
  bytes_t allprops() const;

  // ---- maker_t (locked)
  bool handle(responder& core, const operation_t& op, bool listed, answer_t& a, std::vector<event_t>& events) override;
  void poll(responder& core, std::vector<event_t>& events) override;

 private:
  void write_allprops(bytes_t& out) const;
  void write_extinfo(bytes_t& out) const;
  void control(uint16_t code, int32_t value, std::vector<event_t>& events);
  void move_zoom();
  void step(uint16_t code, int32_t delta);

  std::vector<uint16_t> sdio_ = {UMC_GET_ALLPROPS, UMC_CONTROL, UMC_SET_PROP, UMC_GET_EXTINFO, UMC_CONNECT};
  bytes_t extinfo_;
  int extinfo_failures_ = 0;
  size_t extinfo_reads_ = 0;
  std::vector<uint32_t> phases_;
  std::function<void(bytes_t&)> filter_;
  bool has_zoom_ = true;
  int zoom_ = 0;
  int64_t zoom_since_ = 0, zoom_carry_ = 0;
};

}  // namespace ptptest
