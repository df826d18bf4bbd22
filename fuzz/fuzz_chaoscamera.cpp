// Chaos camera: the scripted PTP camera answers every operation as the
// fuzzer's bytes say (its own answer, another response code, an empty,
// short, extended, overwritten or made-up payload), the bytes pick the maker,
// the storage mode, barcode scanning and the events it sends, and the device
// goes through set-up, connect and twenty update cycles with requests among
// them (captures, identify shots, reshoots, bulb exposures, requested
// downloads, deletes, in-memory objects, relinks, clean-ups) and its queued
// downloads run and save between the cycles, as the download worker runs
// them. Nothing may crash, overrun, assert or hang: the options file gives
// each input a time-out. Saved photos go to a folder of the run's own, which
// is emptied after every input.
// A Canon body runs with its own set and the records the input adds; a
// Nikon body with live view, movies, autofocus, vendor storage ids and the
// live-view frames the input sends; a
// UMC-R10C body with its SDIO operations or without them.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "canoncamera.h"
#include "makerfuzz.h"
#include "nikoncamera.h"
#include "tl/core/file.h"
#include "tl/core/runtime.h"
#include "tl/image/imagecodec.h"
#include "tl/image/pixelbuffer.h"
#include "tl/mtp/mtpobject.h"
#include "umccamera.h"

using namespace tl;
using tlfuzz::makerrun_t;
using tlfuzz::source_t;

namespace {

const uint16_t k_responses[] = {0x2002, 0x2003, 0x2005, 0x2007, 0x2009, 0x200A, 0x2019, 0x201C, 0x201D, 0xA001};
const uint16_t k_events[] = {0x4002, 0x4004, 0x4005, 0x4006, 0x4008, 0x400D, 0x4003, 0xC101, 0xC203};
const uint16_t k_properties[] = {0x5001, 0x5003, 0x5004, 0x5005, 0x5007, 0x500D, 0x500E, 0x500F, 0x5010, 0x5011};
const char* const k_makers[][2] = {
    {"RICOH IMAGING COMPANY, LTD.", "RICOH GR III"},
    {"Canon Inc.", "Canon EOS R5"},
    {"Nikon Corporation", "Z 6_2"},
    {"Sony Corporation", "ILCE-7M3"},
    {"FUJIFILM", "X-T4"},
    {"Sony Corporation", "UMC-R10C"},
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

const char* const k_storage[] = {"Card", "Disk", "Both", ""};

// The run's own folders: the data folder (its thumbnail cache) and the
// download folder, both under one temporary folder.
std::string g_root, g_photos;

void set_options(const char* storage, bool scan) {
  tlfuzz::set_camera_options([storage, scan](msgbuilder_t& b) {
    msgbuilder_add(b, CAMERAFIELD_AutoScanBarcode, scan);
    string_scope text;
    string_set(text, storage);
    msgbuilder_add(b, CAMERAFIELD_DefaultStorage, text.get());
    string_set(text, "[Z]_[S4]");
    msgbuilder_add(b, CAMERAFIELD_FilenameExpression, text.get());
    string_set(text, g_photos.c_str());
    msgbuilder_add(b, CAMERAFIELD_DownloadPath, text.get());
    msgbuilder_add(b, CAMERAFIELD_FallbackPath, text.get());
  });
}

void make_folders() {
  char templ[] = "/tmp/tl-chaoscamera-XXXXXX";
  if (!mkdtemp(templ)) std::abort();
  g_root = templ;
  g_photos = g_root + "/photos";
  setenv("XDG_DATA_HOME", g_root.c_str(), 1);
  string_scope name, version;
  string_set(name, "Vistrel 4");
  string_set(version, "v4.26");
  configure(name, version, 0);
  std::atexit([] {
    string_scope root;
    string_set(root, g_root.c_str());
    filesys_delete(root);
  });
}

void empty_folders() {
  string_scope dir;
  string_set(dir, g_photos.c_str());
  filesys_delete(dir);
  string_set(dir, (g_root + "/Vistrel 4/cache").c_str());
  filesys_delete(dir);
}

// A small JPEG the camera delivers, so the save pipeline (query, decode,
// barcode scan, thumbnails) sees a real photo unless the answers spoil it.
ptptest::bytes_t make_jpeg() {
  pixelbuffer_t pixels;
  pixelbuffer_init(pixels);
  uint64_t stride = 0;
  uint8_t* p = nullptr;
  ptptest::bytes_t out;
  if (pixelbuffer_alloc(pixels, 160, 120, PIXELFORMAT_RGB_888, ORIENTATION_None) &&
      pixelbuffer_lock(pixels, nullptr, stride, p)) {
    for (uint64_t i = 0; i < stride * 120; ++i) p[i] = uint8_t(i * 13);
    pixelbuffer_unlock(pixels);
    imagecodec_t codec;
    imagecodec_init(codec);
    buffer_scope jpeg;
    if (imagecodec_encode(codec, IMAGEFORMAT_JPEG, pixels, jpeg))
      out.assign(buffer_ptr(jpeg), buffer_ptr(jpeg) + buffer_num_bytes(jpeg));
    imagecodec_term(codec);
  }
  pixelbuffer_term(pixels);
  return out;
}
const ptptest::bytes_t& jpeg() {
  static const ptptest::bytes_t bytes = make_jpeg();
  return bytes;
}

// What a capture delivers: one or two photos (a RAW+JPEG pair), maybe a movie.
void script_capture(source_t& s, ptptest::responder& cam, int cycle) {
  ptptest::capture_script_t script;
  script.polls = s.byte() % 4;
  script.complete_event = s.byte() & 1;
  const unsigned n = 1 + s.byte() % 2;
  for (unsigned i = 0; i < n; ++i) {
    ptptest::object_t o;
    o.filename = "IMG_" + std::to_string(cycle) + (i ? ".NEF" : ".JPG");
    o.bytes = jpeg();
    if (s.byte() & 1) o.format = 0x300D;  // a movie: streamed to the file
    if (s.byte() == 0x7E) o.reported_size = int64_t(s.u16());
    o.width = o.height = 0;
    script.objects.push_back(o);
  }
  cam.set_capture(script);
}

// A retired photo comes back whole, as for the camera server's requests.
mtpobject_t* pick_object(source_t& s, mtpdevice_t& dev) {
  const uint64_t n = mtpdevice_num_objects(dev);
  return n ? mtpdevice_object(dev, s.byte() % n) : nullptr;
}

bool is_queued(const mtpdevice_t& dev) { return array_not_empty(dev.pending_downloads); }

// One request of the camera server's, chosen by the input.
void request(source_t& s, ptptest::responder& cam, mtpdevice_t& dev, int cycle) {
  const uint32_t task = uint32_t(cycle + 1);
  string_scope text;
  switch (s.byte()) {
    case 0xC5:
      script_capture(s, cam, cycle);
      mtpdevice_capture(dev, text, task);
      break;
    case 0xC6: mtpdevice_identify(dev, task); break;
    case 0xC7:
      if (mtpobject_t* o = pick_object(s, dev)) {
        script_capture(s, cam, cycle);
        mtpdevice_reshoot(dev, *o, task);
      }
      break;
    case 0xC8:
      mtpdevice_update_bulb(dev, true);
      mtpdevice_bulb_capture(dev, text, int64_t(s.byte()) * 100, TIMEUNIT_Milliseconds, task);
      break;
    case 0xC9:
      if (mtpobject_t* o = pick_object(s, dev)) mtpdevice_download(dev, *o, task);
      break;
    case 0xCA:
      if (mtpobject_t* o = pick_object(s, dev)) mtpdevice_delete(dev, *o);
      break;
    case 0xCB: {
      // An object a maker's set announces as in the camera's memory.
      ptptest::object_t o;
      o.filename = "capt" + std::to_string(cycle) + ".jpg";
      o.bytes = jpeg();
      mtpdevice_add_object(dev, cam.add_object(o, false), true);
      break;
    }
    case 0xCC:
      string_set(text, (s.byte() & 1) ? "IMG_1.JPG" : "");
      mtpdevice_relink(dev, text, text, text, 0, text, text, 1, 2, 3);
      break;
    case 0xCD:
      // As the transport asks for it: only with nothing queued.
      if (!is_queued(dev)) mtpdevice_clean(dev);
      break;
    case 0xCE: mtpdevice_enable_liveview(dev, s.byte() & 1); break;
    case 0xCF: mtpdevice_enable_video(dev, s.byte() & 1, task); break;
    case 0xD0: mtpdevice_focus(dev, task); break;
    case 0xD1:
      mtpdevice_zoom_liveview(dev, s.byte() & 1);
      mtpdevice_move_liveview(dev, int16_t(s.u16()), int16_t(s.u16()));
      break;
    case 0xD2: mtpdevice_format(dev); break;
    default: break;
  }
}

// The download worker's turn: what the transport hands it between cycles.
void run_downloads(source_t& s, mtpdevice_t& dev) {
  for (unsigned n = s.byte() % 4; n > 0; --n) {
    if (mtpdevice_has_failed(dev) || !mtpdevice_has_pending_downloads(dev)) return;
    mtpdevice_execute_downloads(dev);
  }
}

// The makers' cameras an input may put on the scripted camera.
struct state_t {
  std::unique_ptr<ptptest::canoncamera> eos;  // speaks through GetEvent records, which the input adds to
  std::unique_ptr<ptptest::nikoncamera> nikon;
  std::unique_ptr<ptptest::umccamera> umc;
};

void init() { make_folders(); }

bool script(makerrun_t& run, state_t& st) {
  source_t& s = run.in;
  ptptest::responder& cam = run.cam;
  const auto& maker = k_makers[s.byte() % (sizeof k_makers / sizeof k_makers[0])];
  if (std::string(maker[0]) == "Canon Inc.") st.eos.reset(new ptptest::canoncamera(cam, maker[1]));
  if (std::string(maker[0]) == "Nikon Corporation") {
    st.nikon.reset(new ptptest::nikoncamera(cam));
    ptptest::nikoncamera& nikon = *st.nikon;
    nikon.add_liveview();
    for (uint16_t op : {ptptest::NIKON_GetVendorStorageIDs, ptptest::NIKON_AfDrive, ptptest::NIKON_TerminateCapture,
                        ptptest::NIKON_InitiateCaptureRecInMedia})
      cam.list_operation(op, s.byte() & 1);
    nikon.set_vendor_storage_ids({0x00010001});
    ptptest::nikon_frame_t f;
    f.jpeg_offset = s.u16() % 600;
    f.jpeg = jpeg();
    nikon.push_frame(ptptest::nikon_liveview_frame(f));
    nikon.set_ready({uint16_t(s.byte() & 1 ? 0x2001 : 0x2019), 0x2001});
  }
  // A UMC-R10C speaks its SDIO operations (the full set) or only standard PTP (the base set).
  if (std::string(maker[1]) == "UMC-R10C" && (s.byte() & 1)) st.umc.reset(new ptptest::umccamera(cam));
  cam.set_identity(maker[0], maker[1], std::to_string(s.u16()));
  if (s.byte() & 1) cam.list_operation(0x9801, true);  // GetObjectPropsSupported
  const uint8_t mode = s.byte();
  set_options(k_storage[mode % 4], mode & 4);
  cam.set_answer_filter([&s](const ptptest::operation_t&, ptptest::answer_t& a) { mutate(s, a); });
  return true;
}

void prepare(makerrun_t&, state_t&, mtpdevice_t& dev) { dev.umc.sleep = tlfuzz::advance_clock; }

void drive(makerrun_t& run, state_t& st, mtpdevice_t& dev) {
  source_t& s = run.in;
  mtpdevice_connect(dev);
  for (int cycle = 0; cycle < 20; ++cycle) {
    push_events(s, run.cam);
    if (st.eos) {
      std::vector<uint8_t> records;
      for (unsigned n = s.byte() % 48; n > 0; --n) records.push_back(s.byte());
      st.eos->queue_records(records);
    }
    run.clock.advance_ms(int64_t(s.u16() % 3000) * ((s.byte() & 0x1F) == 0 ? 40 : 1));
    request(s, run.cam, dev, cycle);
    mtpdevice_has_failed(dev);
    mtpdevice_update_begin(dev);
    mtpdevice_update_end(dev);
    // As the transport does once its own lists let go.
    mtpdevice_retire_objects(dev, nullptr, nullptr);
    mtpdevice_has_failed(dev);
    run_downloads(s, dev);
  }
}

// The transport vanished, or the camera was disconnected, as the input says.
void end(makerrun_t& run, state_t&, mtpdevice_t& dev) {
  if (run.in.byte() & 1) {
    run.cam.set_lost(true);
    mtpdevice_lost(dev);
  } else {
    mtpdevice_disconnect(dev);
  }
}

const tlfuzz::makerfuzz_t<state_t> k_target = {init, script, prepare, drive, end, empty_folders};

}  // namespace

TL_MAKERFUZZ_TARGET(k_target)
