// The per-device transport: dispatch by kind, the PTP device's callbacks,
// the received-event queue; the device id and the vocabulary's tables.
#include "cameratransport/transport.h"

#include "tl/core/debug.h"
#include "tl/core/log.h"
#include "tl/core/string.h"

namespace tl {

TL_ENUM_DEFINE(trresult, TRRESULT, TL_TRRESULT_LIST, Plain)

// Only DownloadInternal is a message of the vocabulary; the values below it
// are no ids of it.
const string_t transportmsg_map[0 TL_TRANSPORTMSG_LIST(TL_ENUM_COUNT_, TRANSPORTMSG)] = {
    TL_TRANSPORTMSG_LIST(TL_ENUM_NAME_, TRANSPORTMSG)};
// The map above has one entry per listed message, so its index is not the message's numeric value.
// A value from below the list has no entry in it, which is why transportmsg_is_valid accepts
// DownloadInternal alone.
TL_ENUM_DEFINE_FUNCS(transportmsg, TRANSPORTMSG, TL_TRANSPORTMSG_LIST, Plain)
bool transportmsg_is_valid(transportmsg_t value) { return value == TRANSPORTMSG_DownloadInternal; }
TL_MSGMAP_DEFINE(transportmsg, msgid)

// ---- [SECTION] Transport ------------------------------------------------------------------------

void transport_init(transport_t& t) {
  // Both kinds of transport are initialised whatever device comes later. The kind is chosen by the
  // pnpid only in transport_open, so one transport_t can be opened again for a device of another
  // kind.
  t.is_open = false;
  t.is_lost.store(false);
  t.failed = false;
  t.events_overflowed = false;
  timer_init(t.flood_timer);
  t.busy_updates = 0;
  t.given = 0;
  pnpid_init(t.pnpid);
  trevents_init(t.events);
  array_init(t.incoming);
  usbtransport_init(t.usb);
  testtransport_init(t.test);
}

void transport_term(transport_t& t) {
  // transport_close must come first: term releases the members but closes no session with the
  // camera.
  TL_ASSERT(!t.is_open);
  usbtransport_term(t.usb);
  testtransport_term(t.test);
  trevents_term(t.events);
  array_term(t.incoming);
  timer_term(t.flood_timer);
  pnpid_term(t.pnpid);
}

bool transport_is_open(const transport_t& t) { return t.is_open; }
bool transport_is_lost(const transport_t& t) { return t.is_lost.load(); }
bool transport_has_failed(const transport_t& t) { return t.failed; }
const pnpid_t& transport_pnpid(const transport_t& t) { return t.pnpid; }

// Expected once per open: a second call asserts, and transport_open clears the mark again. From
// here on the callbacks refuse to work, and transport_close passes the loss on so that the session
// close is skipped.
void transport_set_lost(transport_t& t) {
  TL_ASSERT(!t.is_lost.load());
  t.is_lost.store(true);
}

// Sticky until the next transport_open. Unlike a lost transport, a failed one still passes
// commands and events; transport_update is what reports it.
void transport_set_failed(transport_t& t) { t.failed = true; }

bool transport_open(transport_t& t, const pnpid_t& id, mtpdevice_t& mtp) {
  if (!TL_ASSERT(!t.is_open)) return false;
  // Open before the setup: the setup sends its commands through the callbacks.
  t.is_open = true;
  // Cleared before the setup, since usable() would refuse the setup's commands while the old loss
  // mark stood.
  t.is_lost.store(false);
  t.failed = false;
  t.events_overflowed = false;
  timer_stop(t.flood_timer);
  t.busy_updates = 0;
  t.given = 0;
  trevents_clear(t.events);
  // Stored before the setup because the callbacks pick the transport by t.pnpid.type, as does
  // transport_close later.
  pnpid_set(t.pnpid, id);
  bool opened = false;
  switch (id.type) {
    case TRANSPORTTYPE_USB: opened = usbtransport_open(t.usb, id); break;
    case TRANSPORTTYPE_Test: opened = testtransport_open(t.test, id); break;
    // opened stays false, so a WPD device is never opened.
    case TRANSPORTTYPE_WPD: break;
    default: TL_ASSERT_MSG(false, "known transport type"); break;
  }
  if (!opened) {
    t.is_open = false;
    return false;
  }
  // The PTP device receives &t as userdata, so t must stay at this address for as long as the
  // device may call back. A failed setup leaves the transport marked as not open.
  t.is_open = mtpdevice_setup(mtp, transport_execute, transport_read, transport_write, transport_hasevent,
                              transport_getevent, &t);
  return t.is_open;
}

void transport_close(transport_t& t) {
  const bool lost = t.is_lost.load();
  switch (t.pnpid.type) {
    // A link that timed out would only time out again on CloseSession.
    case TRANSPORTTYPE_USB: usbtransport_close(t.usb, lost || usbtransport_has_timed_out(t.usb)); break;
    case TRANSPORTTYPE_Test: testtransport_close(t.test, lost); break;
    case TRANSPORTTYPE_WPD: break;
    case TRANSPORTTYPE_Unknown: break;  // never opened
    default: TL_ASSERT_MSG(false, "known transport type"); break;
  }
  trevents_clear(t.events);
  t.is_open = false;
}

// Only a USB link can stall. The state lasts until a reopen, and meanwhile usable() refuses every
// command.
bool transport_is_stalled(const transport_t& t) {
  return t.pnpid.type == TRANSPORTTYPE_USB && usbtransport_has_timed_out(t.usb);
}

namespace {

// Two signs of a flood: too many busy updates in a row, or a queue overflow recent enough that its
// timer still runs. The timer keeps the limits up after an overflow even when a quiet update has
// reset the count.
bool is_flooding(transport_t& t) {
  return t.busy_updates >= TRANSPORT_FLOOD_UPDATES || timer_is_running(t.flood_timer);
}

void queue_events(transport_t& t) {
  for (const mtpdeviceevent_t& e : t.incoming) {
    if (trevents_push(t.events, e) != TREVENTSPUSH_DroppedOldest) continue;
    // Each dropped event starts the timer anew, so the flood period counts from the latest drop.
    timer_start(t.flood_timer, TRANSPORT_FLOOD_MS, TIMEUNIT_Milliseconds);
    // The warning is logged once per open, since only transport_open clears the flag; a camera
    // that keeps flooding does not fill the log.
    if (t.events_overflowed) continue;
    t.events_overflowed = true;
    TL_LOG_WARNING(Camera, "camera event queue full (%u events): the oldest are dropped: %s",
                   unsigned(TREVENTS_CAPACITY), TL_LOG_TEXT(t.pnpid.id));
  }
  array_clear(t.incoming);
}

}  // namespace

uint32_t transport_update(transport_t& t) {
  TL_ASSERT(!t.is_lost.load());
  // Tested before is_open, so a failed transport reports DeviceFailed on every update, even when
  // it is not open.
  if (t.failed) return CAMERAUPDATEFLAG_DeviceFailed;
  if (!t.is_open) return 0;
  // A flooding camera is read no faster than its PTP device is given events:
  // the rest stay with the camera rather than cost transfers to be dropped.
  const bool flooding = is_flooding(t);
  const uint64_t limit = flooding ? TRANSPORT_FLOOD_EVENTS : USBTRANSPORT_MAX_EVENTS;
  uint32_t flags = 0;
  switch (t.pnpid.type) {
    case TRANSPORTTYPE_USB:
      flags = usbtransport_is_open(t.usb) ? usbtransport_update(t.usb, t.incoming, limit) : 0;
      break;
    // The simulated camera takes no limit; whatever it adds is still measured against the limit
    // below.
    case TRANSPORTTYPE_Test: flags = testtransport_update(t.test, t.incoming); break;
    default: break;
  }
  // Busy: events still waited from the last update, or the camera had as
  // many as were taken (its pipe full).
  const bool busy = !trevents_is_empty(t.events) || array_size(t.incoming) >= limit;
  // Counts consecutive busy updates only: three in a row give 1, 2, 3, and one quiet update
  // returns it to 0.
  t.busy_updates = busy ? t.busy_updates + 1 : 0;
  // A new update grants transport_getevent a fresh share of events.
  t.given = 0;
  queue_events(t);
  return flags;
}

namespace {

// The transport a command may go through; null answers General_Error.
transport_t* usable(void* userdata) {
  transport_t* t = static_cast<transport_t*>(userdata);
  if (!TL_ASSERT(t != nullptr)) return nullptr;
  if (t->is_lost.load()) return nullptr;  // the device is gone: never touch the link
  // A closed transport asserts, as calling then is a caller's mistake. Loss is tested first
  // because it can happen at any time, so a command to a lost device fails without an assertion.
  if (!TL_ASSERT(t->is_open)) return nullptr;
  if (transport_is_stalled(*t)) return nullptr;  // waits for its reopen
  return t;
}

}  // namespace

mtpresponse_t transport_execute(mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params, int count,
                                void* userdata) {
  // A refused command gets General_Error without reaching the camera, whether the transport is
  // lost, closed or stalled.
  transport_t* t = usable(userdata);
  if (!t) return MTPRESPONSE_General_Error;
  switch (t->pnpid.type) {
    case TRANSPORTTYPE_USB: return usbtransport_execute(t->usb, protocol, code, params, count);
    case TRANSPORTTYPE_Test: return testtransport_execute(t->test, protocol, code, params, count);
    case TRANSPORTTYPE_WPD: return MTPRESPONSE_General_Error;
    default: TL_ASSERT_MSG(false, "known transport type"); return MTPRESPONSE_General_Error;
  }
}

mtpresponse_t transport_read(mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params, int count,
                             mtpbuffer_t& buffer, void* userdata) {
  transport_t* t = usable(userdata);
  if (!t) return MTPRESPONSE_General_Error;
  switch (t->pnpid.type) {
    case TRANSPORTTYPE_USB: return usbtransport_read(t->usb, protocol, code, params, count, buffer);
    case TRANSPORTTYPE_Test: return testtransport_read(t->test, protocol, code, params, count, buffer);
    case TRANSPORTTYPE_WPD: return MTPRESPONSE_General_Error;
    default: TL_ASSERT_MSG(false, "known transport type"); return MTPRESPONSE_General_Error;
  }
}

mtpresponse_t transport_write(mtpprotocol_t protocol, mtpcommand_t code, const uint32_t* params, int count,
                              mtpbuffer_t& buffer, void* userdata) {
  transport_t* t = usable(userdata);
  if (!t) return MTPRESPONSE_General_Error;
  switch (t->pnpid.type) {
    case TRANSPORTTYPE_USB: return usbtransport_write(t->usb, protocol, code, params, count, buffer);
    case TRANSPORTTYPE_Test: return testtransport_write(t->test, protocol, code, params, count, buffer);
    case TRANSPORTTYPE_WPD: return MTPRESPONSE_General_Error;
    default: TL_ASSERT_MSG(false, "known transport type"); return MTPRESPONSE_General_Error;
  }
}

bool transport_hasevent(void* userdata) {
  transport_t* t = static_cast<transport_t*>(userdata);
  if (!TL_ASSERT(t != nullptr)) return false;
  if (t->is_lost.load()) return false;
  // Answers false during a flood even with events waiting, while transport_getevent still hands
  // out its limited share. False therefore does not mean that the queue is empty.
  return t->is_open && !trevents_is_empty(t->events) && !is_flooding(*t);
}

bool transport_getevent(mtpdeviceevent_t& event, void* userdata) {
  transport_t* t = static_cast<transport_t*>(userdata);
  if (!t || t->is_lost.load() || !t->is_open) return false;
  // The limit holds only during a flood; otherwise the queue can be drained in one go. Events
  // beyond it stay queued until transport_update resets given.
  if (t->given >= TRANSPORT_FLOOD_EVENTS && is_flooding(*t)) return false;
  if (!trevents_pop(t->events, event)) return false;
  // Counted outside a flood too, so if one begins between two updates, the events already given
  // count towards the share.
  t->given += 1;
  return true;
}

}  // namespace tl
