// The per-device transport: one USB transport and one simulated transport,
// dispatched by the kind of the device id, and the five callbacks through
// which the PTP device sends every command.
//
// No retries happen at this level. A lost transport (its device vanished)
// answers every command at once with General_Error and never touches the
// link; the lost flag is written by the camera thread while a download
// worker may be reading it, so it is atomic. So does a link that timed out
// (stalled) until it is opened again: a camera that stopped answering costs
// one time-out, not one per command, and the owner reopens it.
//
// Received events wait in a bounded ring (trevents.h); the first event a
// full ring lets go in a session is logged. A camera whose events keep
// coming as fast as they are taken, update after update, or whose ring lets
// events go, is flooding: it is read only a few events per update (the rest
// stay with the camera), hasevent says no (so its PTP device takes events at
// its poll interval rather than polling again in every cycle), and getevent
// gives it only a few per update. A burst after a shot is taken at full
// speed; a flood costs the other cameras little.
#pragma once

#include <atomic>
#include <cstdint>

#include "cameratransport/test/testdriver.h"
#include "cameratransport/trevents.h"
#include "cameratransport/usb/usbtransport.h"
#include "tl/camera/pnpid.h"
#include "tl/camera/transport.h"
#include "tl/core/array.h"
#include "tl/core/time.h"
#include "tl/mtp/mtpdevice.h"

namespace tl {

// How long a camera counts as flooding after its ring last let an event go.
constexpr int64_t TRANSPORT_FLOOD_MS = 1000;
// Updates in a row that find events still waiting, or the camera's pipe full,
// before a camera counts as flooding.
constexpr uint32_t TRANSPORT_FLOOD_UPDATES = 8;
// Events a flooding camera's PTP device is given per update.
constexpr uint32_t TRANSPORT_FLOOD_EVENTS = 4;

struct transport_t {
  bool is_open;  // open and the PTP device on it was set up
  std::atomic<bool> is_lost;
  bool failed;             // the PTP device gave up on the link; the manager reopens it
  bool events_overflowed;  // the ring let an event go this session (logged once)
  timer_t flood_timer;     // runs for TRANSPORT_FLOOD_MS after the ring let an event go
  uint32_t busy_updates;   // updates in a row that found events still waiting
  uint32_t given;          // events taken since the last update
  pnpid_t pnpid;
  trevents_t events;                   // received, not yet taken by the PTP device
  array_t<mtpdeviceevent_t> incoming;  // one update's events from the link
  usbtransport_t usb;
  testtransport_t test;
};

void transport_init(transport_t& t);
void transport_term(transport_t& t);
// Opens the sub-transport of the id's kind and sets the PTP device up on it.
bool transport_open(transport_t& t, const pnpid_t& id, mtpdevice_t& mtp);
void transport_close(transport_t& t);
// Camera update flags: DeviceFailed, or the link's own (DeviceDetached).
uint32_t transport_update(transport_t& t);
// The link timed out in this session: it takes no more commands until the
// next open.
bool transport_is_stalled(const transport_t& t);
void transport_set_lost(transport_t& t);
void transport_set_failed(transport_t& t);

// The callbacks given to mtpdevice_setup; the user data is the transport.
mtpresponse_t transport_execute(mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params, int count,
                                void* userdata);
mtpresponse_t transport_read(mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params, int count,
                             mtpbuffer_t& buffer, void* userdata);
mtpresponse_t transport_write(mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params, int count,
                              mtpbuffer_t& buffer, void* userdata);
bool transport_hasevent(void* userdata);
bool transport_getevent(mtpdeviceevent_t& event, void* userdata);

}  // namespace tl
