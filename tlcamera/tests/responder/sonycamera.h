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
// properties through DeviceInfoEx. Public members take the camera's own lock
// and never hold it while they call the core.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ptpresponder.h"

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

constexpr uint32_t SONY_TRANSFER_HANDLE = 0xFFFFC001;
constexpr uint32_t SONY_LIVEVIEW_HANDLE = 0xFFFFC002;

class sonycamera : public maker_t {
 public:
  struct command_t {
    uint16_t control;
    uint32_t value;
    bool operator==(const command_t& o) const { return control == o.control && value == o.value; }
  };

  // A body of the model (its DeviceInfo text, "ILCE-7M3") speaking the
  // protocol version, with a typical set of properties for that version.
  explicit sonycamera(responder& core, const std::string& model = "ILCE-7M3", uint16_t version = 300);
  ~sonycamera() override;
  sonycamera(const sonycamera&) = delete;
  sonycamera& operator=(const sonycamera&) = delete;

  // ---- DeviceInfoEx (seen at the next handshake)
  void set_version(uint16_t version);
  // Lists GetDevicePropValues (else the camera answers Ex reads only).
  void set_block(bool listed);
  // Codes beside the operations, events and properties it lists anyway.
  void add_ex_code(uint16_t code);
  // Replaces the whole payload; empty: the camera's own.
  void set_deviceinfoex(const bytes_t& payload);

  // ---- Properties
  // Adds or replaces an entry of the block (listed through DeviceInfoEx).
  void add(const property_t& p);
  void remove(uint16_t code);
  // A change on the camera's side; SonyAlpha DevicePropChanged when notify.
  void set_value(uint16_t code, const value_t& v, bool notify = false);
  value_t value(uint16_t code) const;
  // Version 300: the enumeration's second list, when it differs from the first.
  void set_second_list(uint16_t code, const std::vector<value_t>& values);
  // Sees (and may change) every values block last.
  void set_block_filter(std::function<void(bytes_t&)> filter);
  // The block's entries as the camera writes them.
  bytes_t block() const;

  // ---- Scripts
  // A full press puts the photo in the transfer buffer at the `polls`-th
  // poll after it (0 and 1: the next; -1: never), announced by ObjectAdded
  // 0xFFFFC001 when `announce`.
  void set_photo(const object_t& photo, int polls, bool announce = false);
  // A half press sets FocusResult to `result` at the `polls`-th poll after it.
  void set_focus(uint16_t result, int polls);
  // The zoom motor moves ZoomInfo by `speed` a poll within [low, high].
  void set_zoom(int position, int speed, int low = 0, int high = 255);
  // The live-view object's bytes.
  void set_liveview(const bytes_t& frame);

  // ---- Command log
  std::vector<command_t> commands() const;
  void clear_commands();
  int zoom_drive() const;  // +1 tele, -1 wide, 0 stopped

  // ---- maker_t (locked)
  bool handle(responder& core, const operation_t& op, bool listed, answer_t& a,
              std::vector<event_t>& events) override;
  void poll(responder& core, std::vector<event_t>& events) override;

 private:
  struct entry_t {
    entry_t(const property_t& property) : p(property) {}  // NOLINT: entries are written as their property
    property_t p;
    bool has_second = false;
    std::vector<value_t> second;
  };

  entry_t* find(uint16_t code);
  const entry_t* find(uint16_t code) const;
  void set_current(uint16_t code, const value_t& v, bool notify, std::vector<event_t>& events);
  void write_block(bytes_t& out) const;
  void write_deviceinfoex(bytes_t& out) const;
  bool lists(uint16_t operation) const;
  void command(uint16_t control, uint32_t value, std::vector<event_t>& events);

  responder& core_;
  mutable std::mutex mutex_;
  uint16_t version_;
  bool block_ = true;
  std::vector<uint16_t> extra_codes_;
  bytes_t deviceinfoex_;
  std::vector<entry_t> entries_;
  std::function<void(bytes_t&)> block_filter_;
  std::vector<command_t> commands_;
  int photo_polls_ = 1;
  bool photo_announce_ = false;
  int photo_due_ = -1;   // polls until the photo waits; -1 none
  uint16_t focus_result_ = 2;
  int focus_polls_ = 1;
  int focus_due_ = -1;
  int zoom_speed_ = 10, zoom_low_ = 0, zoom_high_ = 255;
  int zoom_drive_ = 0;
};

}  // namespace ptptest
