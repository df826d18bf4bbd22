// One 25 MB GetObject through the PTP-over-USB transport on the real libusb,
// in front of the umockdev test bench, at three transfer sizes (16 KiB, the
// default 1 MiB, and the whole container in one read). The baseline is the
// same transaction as bare libusb bulk calls into a ready buffer: the command,
// the data in reads of the same size, the response.
//
// Counters per GetObject: "usb_in_reads" (bulk IN URBs the camera saw) and
// "usb_calls" (libusb bulk calls made). CPU time is the calling thread's;
// the camera's side runs on umockdev's thread and is not in it.
//
// libusb must meet umockdev's preload library, which has to be in place when
// the process starts: without it the program starts itself again with it
// (usbpreload.h, which also keeps the bench camera's copies of each 25 MB
// transfer from being mapped afresh in some runs and not in others).
#include <benchmark/benchmark.h>
#include <libusb.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cameratransport/trdriver.h"
#include "cameratransport/usb/usbdriver.h"
#include "cameratransport/usb/usbtransport.h"
#include "ptpresponder.h"
#include "ptpusbcamera.h"
#include "support.h"
#include "tl/camera/trmanager.h"
#include "tl/core/config.h"
#include "usbpreload.h"

namespace {

constexpr uint32_t OBJECT_BYTES = 25000000;
constexpr uint8_t EP_IN = 0x81;
constexpr uint8_t EP_OUT = 0x02;

struct rig_t {
  ptptest::responder camera;
  std::unique_ptr<ptptest::usbbench> bench;
  ptptest::usbcamera* usb = nullptr;
  tl::trmanager_scope manager;
  tl::config_t transfer_size;
  tl::usbtransport_t transport;
  uint32_t handle = 0;
  bool ready = false;

  rig_t() {
    tl::config_init(transfer_size);
    tl::usbtransport_init(transport);
    if (!ptptest::usbbench::available()) return;
    camera.set_keep_calls(false);
    camera.set_identity("RICOH IMAGING COMPANY, LTD.", "RICOH GR III", "1");
    ptptest::object_t o;
    o.bytes.resize(OBJECT_BYTES - 12);
    for (size_t i = 0; i < o.bytes.size(); ++i) o.bytes[i] = uint8_t(i * 7);
    handle = camera.add_object(o, false);
    bench = std::make_unique<ptptest::usbbench>();
    usb = &bench->plug(camera, 1, {4}, 5);
    tl::config_register(transfer_size, tl::string_make("tlcamera.usb_transfer_size"), tl::string_make("1048576"));
    tl::usbdriver_open(driver());
    tl::pnpid_t id;
    tl::pnpid_init(id);
    id.type = tl::TRANSPORTTYPE_USB;
    tl::string_set(id.id, ptptest::usbbench::id_of(1, {4}, 5).c_str());
    ready = tl::usbtransport_open(transport, id);
    tl::pnpid_term(id);
  }
  ~rig_t() {
    tl::usbtransport_close(transport, false);
    tl::usbtransport_term(transport);
    if (bench) tl::usbdriver_close(driver());
    tl::config_term(transfer_size);
  }
  tl::usbdriver_t& driver() { return tl::trdriver_usb(tl::trmanager_driver(manager)); }
  void set_transfer_size(int64_t size) {
    tl::config_set(transfer_size, tl::string_make(std::to_string(size).c_str()));
    tl::usbdriver_update(driver());
  }
};

rig_t* g_rig = nullptr;
void setup() { g_rig = new rig_t(); }
void teardown() {
  delete g_rig;
  g_rig = nullptr;
}
TL_BENCH_SETUP(setup);
TL_BENCH_TEARDOWN(teardown);

bool usable(benchmark::State& state) {
  if (g_rig && g_rig->ready) return true;
  state.SkipWithError(ptptest::usbbench::available() ? "the bench camera did not open"
                                                     : ptptest::usbbench::skip_reason());
  return false;
}

void report(benchmark::State& state, size_t reads, size_t calls) {
  const double n = double(state.iterations());
  state.counters["usb_in_reads"] = benchmark::Counter(double(reads) / n);
  state.counters["usb_calls"] = benchmark::Counter(double(calls) / n);
  state.SetBytesProcessed(int64_t(state.iterations()) * OBJECT_BYTES);
}

void BM_UsbGetObject(benchmark::State& state) {
  if (!usable(state)) return;
  rig_t& r = *g_rig;
  r.set_transfer_size(state.range(0));
  tl::mtpbuffer_t buf;
  tl::mtpbuffer_init(buf);
  r.usb->clear_stats();
  for (auto _ : state) {
    if (tl::usbtransport_read(r.transport, tl::MTPPROTOCOL_Standard, tl::MTPCOMMAND_GetObject, &r.handle, 1, buf) !=
            tl::MTPRESPONSE_OK ||
        tl::mtpbuffer_num_bytes(buf) != OBJECT_BYTES - 12) {
      state.SkipWithError("GetObject failed");
      break;
    }
  }
  const size_t in = r.usb->stats(EP_IN).submits;
  report(state, in, in + r.usb->stats(EP_OUT).submits);
  tl::mtpbuffer_term(buf);
}

// The same transaction as bare bulk calls.
void BM_UsbGetObjectBaseline(benchmark::State& state) {
  if (!usable(state)) return;
  rig_t& r = *g_rig;
  libusb_device_handle* h = r.transport.handle;
  const int packet = 512;
  const int64_t size = state.range(0);
  std::vector<uint8_t> data(OBJECT_BYTES + packet);
  uint8_t response[512];
  r.usb->clear_stats();
  for (auto _ : state) {
    const uint32_t id = r.transport.next_id++;
    uint8_t command[16] = {16, 0, 0, 0, 1, 0, 0x09, 0x10};
    std::memcpy(command + 8, &id, 4);
    std::memcpy(command + 12, &r.handle, 4);
    int moved = 0;
    bool ok = libusb_bulk_transfer(h, EP_OUT, command, 16, &moved, 1000) == 0 && moved == 16;
    int at = 0;
    for (;;) {
      const int left = int(data.size()) - at;
      const int ask = size < 0 || size > left ? left / packet * packet : int(size);
      int got = 0;
      if (!ok || libusb_bulk_transfer(h, EP_IN, data.data() + at, ask, &got, 3000) != 0) {
        ok = false;
        break;
      }
      at += got;
      if (got < ask) break;
    }
    ok = ok && at == int(OBJECT_BYTES) &&
         libusb_bulk_transfer(h, EP_IN, response, sizeof response, &moved, 3000) == 0 && moved == 12;
    if (!ok) {
      state.SkipWithError("bare GetObject failed");
      break;
    }
    benchmark::DoNotOptimize(data.data());
  }
  const size_t in = r.usb->stats(EP_IN).submits;
  report(state, in, in + r.usb->stats(EP_OUT).submits);
}

BENCHMARK(BM_UsbGetObject)->Arg(16384)->Arg(1048576)->Arg(-1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UsbGetObjectBaseline)->Arg(16384)->Arg(1048576)->Arg(-1)->Unit(benchmark::kMillisecond);

TL_BENCH_RATIO("usb_getobject_16k", "BM_UsbGetObject/16384", "BM_UsbGetObjectBaseline/16384", 1.5);
TL_BENCH_RATIO("usb_getobject_1m", "BM_UsbGetObject/1048576", "BM_UsbGetObjectBaseline/1048576", 1.5);
TL_BENCH_RATIO("usb_getobject_whole", "BM_UsbGetObject/-1", "BM_UsbGetObjectBaseline/-1", 1.5);

}  // namespace
