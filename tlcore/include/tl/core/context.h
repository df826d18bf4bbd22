// Process context and thread state.
//
// One process context (process_ctx) holds the runtime's own identity and
// folders and eight slots for process-wide singletons of higher layers; each
// core service keeps its sub-context in its own file. Each thread has a tls_t
// with its number, its scratch-string pool, its log and message state and
// eight slots for per-thread singletons. Slot numbers are fixed here, once.
//
// Slots by layer. Thread slots: ImageCodec (1) the thread's image codec set
// and PixelEngine (2) its pixel engine (imaging); Slot0 (4,
// TLSSLOT_PtpContext) the PTP device layer's per-thread context (container
// buffer, barcode scanner, cache folder, settings). Context slots: Slot0 (4,
// CONTEXTSLOT_AppContext) the application context, Slot1 (5,
// CONTEXTSLOT_TransportManager) the transport manager, Slot2 (6,
// CONTEXTSLOT_CaptureContext) the capture context, Slot3 (7,
// CONTEXTSLOT_ScriptInterpreter) the script engine's interpreter. Database
// and the Reserved slots have no user. The other layers hang off one of
// these and take no slot: the USB transports and the download workers belong
// to the transport manager, the camera server runs on the camera thread the
// application starts, and the GRID lives in the application context. Log
// modules by layer are listed in log.h.
//
// Start-up and shutdown walk one table of the core services (context.cpp):
// forward at the first init, backward at the last term. Singletons go first
// at the last term, while every core service still works: the calling
// thread's slots, then the context slots, each set in index order (slot 0
// first) and each slot emptied just before its own free, so a free may still
// use a later slot; then the states of adopted threads with their slots.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "tl/core/array.h"
#include "tl/core/enum.h"
#include "tl/core/log.h"
#include "tl/core/msgtls.h"
#include "tl/core/path.h"
#include "tl/core/scratch.h"
#include "tl/core/string.h"

namespace tl {

// clang-format off
#define TL_CONTEXTSLOT_LIST(X, P)                                                                       \
  X(P, Database, 0) X(P, Reserved0, 1) X(P, Reserved1, 2) X(P, Reserved2, 3) X(P, Slot0, 4) X(P, Slot1, 5) \
  X(P, Slot2, 6) X(P, Slot3, 7) X(P, Unknown, 8)
// clang-format on
TL_ENUM_DECLARE(contextslot, CONTEXTSLOT, TL_CONTEXTSLOT_LIST)

// clang-format off
#define TL_TLSSLOT_LIST(X, P)                                                                                \
  X(P, Database, 0) X(P, ImageCodec, 1) X(P, PixelEngine, 2) X(P, Reserved0, 3) X(P, Slot0, 4) X(P, Slot1, 5) \
  X(P, Slot2, 6) X(P, Slot3, 7) X(P, Unknown, 8)
// clang-format on
TL_ENUM_DECLARE(tlsslot, TLSSLOT, TL_TLSSLOT_LIST)

// Who holds which slot.
constexpr contextslot_t CONTEXTSLOT_AppContext = CONTEXTSLOT_Slot0;
constexpr contextslot_t CONTEXTSLOT_TransportManager = CONTEXTSLOT_Slot1;
constexpr contextslot_t CONTEXTSLOT_CameraContext = CONTEXTSLOT_Slot2;
constexpr contextslot_t CONTEXTSLOT_ScriptInterpreter = CONTEXTSLOT_Slot3;
constexpr tlsslot_t TLSSLOT_PtpContext = TLSSLOT_Slot0;

constexpr unsigned NUM_SLOTS = 8;

using slotalloc_t = void* (*)();
using slotfree_t = void (*)(void*);

struct slot_t {
  void* obj;
  slotalloc_t alloc;
  slotfree_t free;
};

struct tls_t {
  uint32_t thread_number;
  uint64_t stack_index;
  array_t<string_t*> scratch;
  logtls_t log;
  msgtls_t msg;
  slot_t slots[NUM_SLOTS];
};

struct context_t {
  std::mutex mutex;
  std::atomic<uint32_t> ref_count{0};
  uint32_t thread_counter = 0;
  stringarray_t empty_strarray;
  string_t empty_str;
  string_t app_name;
  string_t app_cname;
  string_t app_lname;
  string_t app_version;
  dirname_t datadir;
  filename_t logfile;
  array_t<tls_t*> adopted;
  slot_t slots[NUM_SLOTS];
};

extern context_t process_ctx;

context_t& get_context();
// Cheap check used by every getter and by the allocator: is the runtime up?
uint32_t get_context_ref_count();
// The calling thread's state, adopting a thread that never called init.
// Null only when a state cannot be allocated: callers must handle that.
tls_t* get_tls_ptr();
tls_t& get_tls();
// True while the calling thread has a thread state.
bool has_tls();

void* register_context(contextslot_t slot, slotalloc_t alloc, slotfree_t free);
void* register_tls(tlsslot_t slot, slotalloc_t alloc, slotfree_t free);

const dirname_t& get_datadir();
const filename_t& get_logfile();
const string_t& get_app_name();
const string_t& get_app_cname();
const string_t& get_app_lname();
const string_t& get_app_version();
const string_t& get_empty_str();
const stringarray_t& get_empty_strarray();

}  // namespace tl
