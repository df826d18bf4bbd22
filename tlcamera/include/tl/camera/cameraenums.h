// The camera vocabulary: status, selections, photo locations, live-view focus
// steps, power, power zoom, shutter button, storage, property types and the
// update flags that say which parts of a camera record changed.
//
// The names are what messages, the log and the JSON form show, so each table
// is generated from one list (tl/core/enum.h). Plain tables end in "Unknown";
// the update flags are a flag table (None, then one row per bit).
#pragma once

#include "tl/core/enum.h"

namespace tl {

// clang-format off
#define TL_CAMERASTATUS_LIST(X, P) \
  X(P, Absent, 0) X(P, Lost, 1) X(P, Disconnected, 2) X(P, Ready, 3) X(P, Busy, 4) X(P, Error, 5) X(P, Unknown, 6)
// clang-format on
TL_ENUM_DECLARE(camerastatus, CAMERASTATUS, TL_CAMERASTATUS_LIST)

// clang-format off
#define TL_CAMERASELECTION_LIST(X, P) \
  X(P, None, 0) X(P, Single, 1) X(P, Group, 2) X(P, Multiple, 3) X(P, All, 4) X(P, Unknown, 5)
// clang-format on
TL_ENUM_DECLARE(cameraselection, CAMERASELECTION, TL_CAMERASELECTION_LIST)

#define TL_PHOTOSELECTION_LIST(X, P) X(P, None, 0) X(P, Single, 1) X(P, Multiple, 2) X(P, All, 3) X(P, Unknown, 4)
TL_ENUM_DECLARE(photoselection, PHOTOSELECTION, TL_PHOTOSELECTION_LIST)

// LocalDisk's name is "Local Disk" (with the space).
// clang-format off
#define TL_PHOTOLOCATION_LIST(X, P) \
  X(P, Orphaned, 0) X(P, Deleted, 1) X(P, Camera, 2) X(P, LocalDisk, 3) X(P, Unknown, 4)
// clang-format on
TL_ENUM_DECLARE(photolocation, PHOTOLOCATION, TL_PHOTOLOCATION_LIST)

// clang-format off
#define TL_CAMERALIVEVIEWFOCUS_LIST(X, P) \
  X(P, Near1, 0) X(P, Near2, 1) X(P, Near3, 2) X(P, Far1, 3) X(P, Far2, 4) X(P, Far3, 5) X(P, Unknown, 6)
// clang-format on
TL_ENUM_DECLARE(cameraliveviewfocus, CAMERALIVEVIEWFOCUS, TL_CAMERALIVEVIEWFOCUS_LIST)

#define TL_CAMERAPOWERSOURCE_LIST(X, P) X(P, AC, 0) X(P, Battery, 1) X(P, Unknown, 2)
TL_ENUM_DECLARE(camerapowersource, CAMERAPOWERSOURCE, TL_CAMERAPOWERSOURCE_LIST)

// clang-format off
#define TL_CAMERAPOWERZOOMDIRECTION_LIST(X, P) \
  X(P, Tele1, 0) X(P, Tele2, 1) X(P, Tele3, 2) X(P, Wide1, 3) X(P, Wide2, 4) X(P, Wide3, 5) X(P, Unknown, 6)
// clang-format on
TL_ENUM_DECLARE(camerapowerzoomdirection, CAMERAPOWERZOOMDIRECTION, TL_CAMERAPOWERZOOMDIRECTION_LIST)

#define TL_CAMERASHUTTERBUTTONSTATE_LIST(X, P) X(P, Off, 0) X(P, Half, 1) X(P, Full, 2) X(P, Unknown, 3)
TL_ENUM_DECLARE(camerashutterbuttonstate, CAMERASHUTTERBUTTONSTATE, TL_CAMERASHUTTERBUTTONSTATE_LIST)

#define TL_CAMERASTORAGE_LIST(X, P) X(P, Card, 0) X(P, Disk, 1) X(P, Both, 2) X(P, Unknown, 3)
TL_ENUM_DECLARE(camerastorage, CAMERASTORAGE, TL_CAMERASTORAGE_LIST)

// clang-format off
#define TL_CAMERAPROPERTYTYPE_LIST(X, P)                                                                   \
  X(P, Aperture, 0) X(P, ShutterSpeed, 1) X(P, ISO, 2) X(P, Exposure, 3) X(P, Quality, 4)                \
  X(P, ProgramMode, 5) X(P, MeteringMode, 6) X(P, FocusMode, 7) X(P, DriveMode, 8) X(P, WhiteBalance, 9) \
  X(P, ColourTemperature, 10) X(P, Storage, 11) X(P, MirrorLockup, 12) X(P, PixelShiftMode, 13) X(P, Unknown, 14)
// clang-format on
TL_ENUM_DECLARE(camerapropertytype, CAMERAPROPERTYTYPE, TL_CAMERAPROPERTYTYPE_LIST)

constexpr unsigned CAMERA_NUM_PROPERTIES = CAMERAPROPERTYTYPE_Unknown;
// One bit for each property, all set.
constexpr uint32_t CAMERA_ALL_PROPERTY_BITS = (1u << CAMERA_NUM_PROPERTIES) - 1;

// clang-format off
#define TL_CAMERAUPDATEFLAG_LIST(X, P)                                                                        \
  X(P, None, 0) X(P, DeviceAttached, 0x1) X(P, DeviceDetached, 0x2) X(P, DeviceFailed, 0x4) X(P, Status, 0x8) \
  X(P, Metadata, 0x10) X(P, DeviceInfo, 0x20) X(P, PropertyValue, 0x40) X(P, PropertyRange, 0x80)             \
  X(P, Power, 0x100) X(P, DateTime, 0x200) X(P, Capture, 0x400) X(P, Autofocus, 0x800)                        \
  X(P, LiveviewImage, 0x1000) X(P, LiveviewStatus, 0x2000) X(P, Video, 0x4000) X(P, Bulb, 0x8000)             \
  X(P, MirrorLockup, 0x10000) X(P, MemoryCard, 0x20000) X(P, PendingEvent, 0x40000)                          \
  X(P, PendingDownload, 0x80000) X(P, Photo, 0x100000) X(P, TaskComplete, 0x200000)                          \
  X(P, ShutterButton, 0x400000) X(P, PowerZoom, 0x800000)
// clang-format on
TL_ENUM_DECLARE(cameraupdateflag, CAMERAUPDATEFLAG, TL_CAMERAUPDATEFLAG_LIST)

// Every flag bit.
constexpr uint32_t CAMERAUPDATEFLAG_All = 0xFFFFFF;

}  // namespace tl
