// Chaos camera: the scripted PTP camera answers every operation as the
// fuzzer's bytes say (its own answer, another response code, an empty,
// short, extended, overwritten or made-up payload), the bytes pick the maker
// and the events it sends, and the device goes through set-up, connect and
// twenty update cycles with a capture request among them. Nothing may crash,
// overrun, assert or hang: the options file gives each input a time-out.
// A Canon body runs with its own set and the records the input adds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "canoncamera.h"
#include "ptpresponder.h"
#include "support.h"
#include "tl/camera/cameracontext.h"
#include "tl/core/debug.h"
#include "tl/core/msgbuilder.h"
#include "tl/mtp/mtpdevice.h"

using namespace tl;

namespace {

// The fuzzer's bytes, read from the front; zeros once they run out.
struct source_t {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  uint16_t u16() { return uint16_t(byte() | byte() << 8); }
  uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
};

const uint16_t k_responses[] = {0x2002, 0x2003, 0x2005, 0x2007, 0x2009, 0x200A, 0x2019, 0x201C, 0x201D, 0xA001};
const uint16_t k_events[] = {0x4002, 0x4004, 0x4005, 0x4006, 0x4008, 0x400D, 0x4003, 0xC101, 0xC203};
const uint16_t k_properties[] = {0x5001, 0x5003, 0x5004, 0x5005, 0x5007, 0x500D, 0x500E, 0x500F, 0x5010, 0x5011};
const char* const k_makers[][2] = {
    {"RICOH IMAGING COMPANY, LTD.", "RICOH GR III"}, {"Canon Inc.", "Canon EOS R5"}, {"Nikon Corporation", "Z 6_2"},
    {"Sony Corporation", "ILCE-7M3"},                {"FUJIFILM", "X-T4"},          {"Sony Corporation", "UMC-R10C"},
};

// A selector byte: the camera's own answer most of the time.
void mutate(source_t& s, ptptest::answer_t& a) {
  const uint8_t choice = s.byte();
  if (choice < 128) return;
  switch (choice % 8) {
    case 0:
      a.response = k_responses[s.byte() % (sizeof k_responses / sizeof k_responses[0])];
      a.has_data = false;
      a.data.clear();
      break;
    case 1: a.data.clear(); break;
    case 2: a.data.resize(a.data.size() > 0 ? s.byte() % a.data.size() : 0); break;
    case 3:
      for (unsigned n = s.byte(); n > 0; --n) a.data.push_back(s.byte());
      break;
    case 4: {
      a.data.clear();
      for (unsigned n = s.u16() % 512; n > 0; --n) a.data.push_back(s.byte());
      break;
    }
    case 5:
      for (unsigned n = s.byte() % 8; n > 0 && !a.data.empty(); --n) a.data[s.u16() % a.data.size()] = s.byte();
      break;
    case 6:
      // A count that promises far more than follows.
      if (a.data.size() >= 4) {
        const size_t at = s.u16() % (a.data.size() - 3);
        for (int i = 0; i < 4; ++i) a.data[at + i] = 0xFF;
      }
      break;
    default: a.response = s.u16(); break;
  }
}

void push_events(source_t& s, ptptest::responder& cam) {
  const uint8_t n = s.byte();
  if (n >= 250) {
    cam.flood(k_events[s.byte() % (sizeof k_events / sizeof k_events[0])], s.u32(), 200);
    return;
  }
  for (unsigned i = 0; i < n % 4; ++i) {
    const uint16_t code = k_events[s.byte() % (sizeof k_events / sizeof k_events[0])];
    uint32_t param = 0;
    switch (s.byte() % 3) {
      case 0: param = k_properties[s.byte() % (sizeof k_properties / sizeof k_properties[0])]; break;
      case 1: param = s.byte() % 8; break;
      default: param = s.u32(); break;
    }
    cam.push_event(code, {param});
  }
}

void set_options() {
  cameracontext_t ctx;
  cameracontext_init(ctx);
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msgbuilder_begin(b, 1, MSGDATATYPE_Object);
  msgbuilder_add(b, CAMERAFIELD_AutoConnect, true);
  // The clock set waits for a second boundary: not a path to fuzz.
  msgbuilder_add(b, CAMERAFIELD_AutoSynchroniseTime, false);
  // Photos stay on the card: downloads are not this target's subject.
  string_scope card;
  string_set(card, "Card");
  msgbuilder_add(b, CAMERAFIELD_DefaultStorage, card.get());
  msg_t* msg = nullptr;
  if (msgbuilder_end(b, &msg)) cameracontext_scan_options(ctx, msg_data(msg));
  msgbuilder_unlock(b);
  msgbuilder_term(b);
  cameracontext_term(ctx);
}

void on_assert(const char* text, void*) {
  std::fprintf(stderr, "assertion in the PTP device: %s", text);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    tlfuzz::init_runtime();
    set_options();
    debug_set_assert_hook(on_assert, nullptr);
    return true;
  }();
  (void)ready;

  source_t s{data, size};
  ptptest::responder cam;
  const auto& maker = k_makers[s.byte() % (sizeof k_makers / sizeof k_makers[0])];
  // A Canon body speaks through GetEvent records, which the input adds to.
  std::unique_ptr<ptptest::canon_camera> eos;
  if (std::string(maker[0]) == "Canon Inc.") eos.reset(new ptptest::canon_camera(cam, maker[1]));
  cam.set_identity(maker[0], maker[1], std::to_string(s.u16()));
  if (s.byte() & 1) cam.list_operation(0x9801, true);  // GetObjectPropsSupported
  cam.set_answer_filter([&s](const ptptest::operation_t&, ptptest::answer_t& a) { mutate(s, a); });

  ptptest::test_clock clock;
  {
    mtpdevice_scope dev;
    if (ptptest::setup(dev, cam)) {
      mtpdevice_connect(dev);
      for (int cycle = 0; cycle < 20; ++cycle) {
        push_events(s, cam);
        if (eos) {
          std::vector<uint8_t> records;
          for (unsigned n = s.byte() % 48; n > 0; --n) records.push_back(s.byte());
          eos->queue_records(records);
        }
        clock.advance_ms(int64_t(s.u16() % 3000));
        if (s.byte() == 0xC5) {
          string_scope origin;
          mtpdevice_capture(dev, origin, uint32_t(cycle + 1));
        }
        mtpdevice_has_failed(dev);
        mtpdevice_update_begin(dev);
        mtpdevice_update_end(dev);
        mtpdevice_has_failed(dev);
      }
    }
    if (s.byte() & 1) {
      cam.set_lost(true);
      mtpdevice_lost(dev);
    } else {
      mtpdevice_disconnect(dev);
    }
    mtpdevice_update_end(dev);
  }
  return 0;
}
