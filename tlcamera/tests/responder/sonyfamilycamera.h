// What the scripted Sony Alpha and UMC-R10C cameras share: one body on the
// PTP responder's core.
//
// Both are a Sony camera that lists a handshake pair beside the standard
// operations and brings its real lists later, keeps its properties itself
// (the core's standard ones are removed), puts the photo of a full press on
// the fixed handle 0xFFFFC001 (a property says it waits; a read frees it),
// answers a half press with a focus result, serves live view as the object
// 0xFFFFC002 and logs every command with its value. Each camera adds its own
// operations, payloads and zoom motor. Public members take the camera's own
// lock and never hold it while they call the core; the maker hooks run with
// the core's lock held.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ptpresponder.h"

namespace ptptest {

constexpr uint32_t SONYFAMILY_PHOTO_HANDLE = 0xFFFFC001;
constexpr uint32_t SONYFAMILY_LIVEVIEW_HANDLE = 0xFFFFC002;

class sonyfamilycamera : public maker_t {
 public:
  struct command_t {
    uint16_t control;
    int64_t value;  // as the camera reads it: unsigned, or sign-extended for a signed step
    bool operator==(const command_t& o) const { return control == o.control && value == o.value; }
  };

  sonyfamilycamera(const sonyfamilycamera&) = delete;
  sonyfamilycamera& operator=(const sonyfamilycamera&) = delete;

  // ---- Properties
  // Adds or replaces an entry.
  void add(const property_t& p);
  void remove(uint16_t code);
  value_t value(uint16_t code) const;

  // ---- Scripts
  // A full press puts the photo on 0xFFFFC001 at the `polls`-th poll after
  // the press (0 and 1: the next; -1: never).
  void set_photo(const object_t& photo, int polls);
  // A half press sets the focus property to `result` at the `polls`-th poll
  // after it (-1: never).
  void set_focus(uint16_t result, int polls);
  // The live-view object's bytes.
  void set_liveview(const bytes_t& frame);

  // ---- Command log
  std::vector<command_t> commands() const;
  void clear_commands();
  int zoom_drive() const;  // +1 tele, -1 wide, 0 stopped

  // One property entry as both cameras write it: code, type, get/set, a
  // byte not used, the default and current values, the form.
  static void write_entry(bytes_t& out, const property_t& p);

 protected:
  struct entry_t {
    entry_t(const property_t& property) : p(property) {}  // NOLINT: entries are written as their property
    property_t p;
    bool has_second = false;  // a version-300 Sony enumeration's second list
    std::vector<value_t> second;
  };
  // The camera's own codes: the two operations it lists before the
  // handshake, the properties its scripts move (0x8001 in `photo` while a
  // photo waits; the focus result in `focus`), and the event a changed
  // property sends (0: none).
  struct codes_t {
    uint16_t connect;
    uint16_t deviceinfo;
    uint16_t photo;
    uint16_t focus;
    uint16_t changed;
  };

  // The core becomes the model's body; the photo handle holds a 4 KiB JPEG.
  sonyfamilycamera(responder& core, const std::string& model, const std::string& serial, const codes_t& codes);

  // The rest runs with mutex_ held.
  entry_t* find_entry(uint16_t code);
  const entry_t* find_entry(uint16_t code) const;
  property_t* find(uint16_t code);
  const property_t* find(uint16_t code) const;
  // A change on the camera's side; the changed event when notify.
  void set_current(uint16_t code, const value_t& v, bool notify, std::vector<event_t>& events);
  // A read of the photo's handle frees it (the core serves the bytes); true
  // when op was that read.
  bool read_photo(const operation_t& op, std::vector<event_t>& events);
  void log_command(uint16_t control, int64_t value);
  // The buttons' scripts: 2 presses, 1 releases.
  void full_press(int64_t value);
  void half_press(int64_t value, std::vector<event_t>& events);
  // The scripts due at this poll (a script due in n polls runs at the n-th
  // poll from the press; 0: the next); true when the photo came.
  bool run_scripts(std::vector<event_t>& events);
  static void write_form(bytes_t& out, const property_t& p);

  responder& core_;
  mutable std::mutex mutex_;
  std::vector<entry_t> entries_;
  int zoom_speed_ = 0, zoom_low_ = 0, zoom_high_ = 255, zoom_drive_ = 0;

 private:
  codes_t codes_;
  std::vector<command_t> commands_;
  int photo_polls_ = 1, photo_due_ = -1;
  uint16_t focus_result_ = 2;
  int focus_polls_ = 1, focus_due_ = -1;
};

}  // namespace ptptest
