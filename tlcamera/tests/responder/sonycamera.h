// A scripted Sony Alpha camera on the PTP responder's core.
//
// It answers the vendor operations the way a Sony Alpha body does: SetPCMode,
// DeviceInfoEx (version, then its codes and its controls), the values block of
// every property (version 200 layout, or 300 with the second enumeration),
// the one-property Ex reads and writes, and device commands. The commands act
// on its properties: a half press brings a FocusResult, a full press a photo
// in the transfer buffer (PendingTransfers 0x8001, served as the object
// 0xFFFFC001 until it has been read), the zoom motor moves ZoomInfo on every
// poll, pixel shift switches its status. Live view is the object 0xFFFFC002.
// Every command is logged with its value.
//
// The core's standard properties are removed: a Sony body lists its
// properties through DeviceInfoEx. The body it shares with the UMC-R10C
// camera is sonyfamilycamera.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sonyfamilycamera.h"

namespace ptptest {

// Sony operations and codes the camera speaks.
enum : uint16_t {
  SONY_SET_PCMODE = 0x9201,
  SONY_GET_DEVICEINFOEX = 0x9202,
  SONY_GET_PROPDESCEX = 0x9203,
  SONY_GET_PROPVALUEEX = 0x9204,
  SONY_SET_PROPVALUEEX = 0x9205,
  SONY_SEND_COMMAND = 0x9207,
  SONY_GET_PROPVALUES = 0x9209,
  SONY_PROP_CHANGED = 0xC203,
  SONY_HALF_PRESS = 0xD2C1,
  SONY_FULL_PRESS = 0xD2C2,
  SONY_DISCONNECT = 0xD2C5,
  SONY_LIVEVIEW_FOCUS = 0xD2D1,
  SONY_PIXEL_SHIFT = 0xD2D4,
  SONY_ZOOM = 0xD2DD,
};

constexpr uint32_t SONY_TRANSFER_HANDLE = SONYFAMILY_PHOTO_HANDLE;
constexpr uint32_t SONY_LIVEVIEW_HANDLE = SONYFAMILY_LIVEVIEW_HANDLE;

class sonycamera : public sonyfamilycamera {
 public:
  // A body of the model (its DeviceInfo text, "ILCE-7M3") speaking the
  // protocol version, with a typical set of properties for that version.
  explicit sonycamera(responder& core, const std::string& model = "ILCE-7M3", uint16_t version = 300);
  ~sonycamera() override;

  // ---- DeviceInfoEx (seen at the next handshake)
  void set_version(uint16_t version);
  // Lists GetDevicePropValues (else the camera answers Ex reads only).
  void set_block(bool listed);
  // Codes beside the operations, events and properties it lists anyway.
  void add_ex_code(uint16_t code);
  // Replaces the whole payload; empty: the camera's own.
  void set_deviceinfoex(const bytes_t& payload);

  // ---- Properties (every entry of the block, listed through DeviceInfoEx)
  // A change on the camera's side; SonyAlpha DevicePropChanged when notify.
  void set_value(uint16_t code, const value_t& v, bool notify = false);
  // Version 300: the enumeration's second list, when it differs from the first.
  void set_second_list(uint16_t code, const std::vector<value_t>& values);
  // Sees (and may change) every values block last.
  void set_block_filter(std::function<void(bytes_t&)> filter);
  // The block's entries as the camera writes them.
  bytes_t block() const;

  // ---- Scripts (the photo waits in the transfer buffer: PendingTransfers
  // 0x8001; the focus result is FocusResult)
  // The photo of a full press, announced by ObjectAdded 0xFFFFC001 when
  // `announce`.
  void set_photo(const object_t& photo, int polls, bool announce = false);
  // The zoom motor moves ZoomInfo by `speed` a poll within [low, high].
  void set_zoom(int position, int speed, int low = 0, int high = 255);

  // ---- maker_t (locked)
  bool handle(responder& core, const operation_t& op, bool listed, answer_t& a, std::vector<event_t>& events) override;
  void poll(responder& core, std::vector<event_t>& events) override;

 private:
  void write_block(bytes_t& out) const;
  void write_deviceinfoex(bytes_t& out) const;
  bool lists(uint16_t operation) const;
  void command(uint16_t control, uint32_t value, std::vector<event_t>& events);

  uint16_t version_;
  bool block_ = true;
  std::vector<uint16_t> extra_codes_;
  bytes_t deviceinfoex_;
  std::function<void(bytes_t&)> block_filter_;
  bool photo_announce_ = false;
};

}  // namespace ptptest
