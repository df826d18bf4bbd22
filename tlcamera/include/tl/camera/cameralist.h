// Camera and photo selection lists: a request's selection resolved to the
// tracked devices and photos it names.
//
// A camera list ascends by the cameras' trigger index, so cameras fire in
// the order the user gave them (a camera whose index equals one already
// listed goes before it); a photo list keeps the order of the request. Both
// hold one reference per element, dropped by _term.
//
// _get reads the request's selection fields (CameraSelection with
// CameraKey, CameraKeys or CameraGroup; PhotoSelection with PhotoKey or
// PhotoKeys). available_only leaves out devices, and photos on devices, that
// a download worker holds. False means the selection was malformed or named
// something unusable; whatever could be used is listed all the same and the
// caller still acts on it. Camera thread only.
#pragma once

#include "tl/camera/trdevice.h"
#include "tl/core/array.h"
#include "tl/core/msg.h"
#include "tl/core/scoped.h"

namespace tl {

struct cameralist_t {
  array_t<trdevice_t> devices;
};

void cameralist_init(cameralist_t& list);
void cameralist_term(cameralist_t& list);
using cameralist_scope = scoped<cameralist_t, cameralist_init, cameralist_term>;
inline array_t<trdevice_t>& cameralist_devices(cameralist_t& list) { return list.devices; }
bool cameralist_get(cameralist_t& list, const msg_t* request, bool available_only);

struct photolist_t {
  array_t<trobject_t> objects;
};

void photolist_init(photolist_t& list);
void photolist_term(photolist_t& list);
using photolist_scope = scoped<photolist_t, photolist_init, photolist_term>;
inline array_t<trobject_t>& photolist_objects(photolist_t& list) { return list.objects; }
bool photolist_get(photolist_t& list, const msg_t* request, bool available_only);

}  // namespace tl
