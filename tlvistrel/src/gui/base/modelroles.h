// The roles every item model of the desktop answers beyond Qt's own, and the
// record types they carry.
//
// Role 256 (Qt::UserRole) of every column is the row's record pointer, in a
// QVariant of a pointer type registered under its C++ spelling
// ("tl::gridcamera_t *", "camerapreset_t *", ...): proxies, menus, the
// command object's list and activation slots and the scene find a row's
// record through it, whichever cell they hold. Role 257 is the cell's sort
// key: the number behind a cell shown as formatted text ("10.00 MB" sorts
// after "9.00 MB", "1/250" before "1/60"), the display value elsewhere
// (modelsortkey.h); the filter proxies sort on it.
#pragma once

#include <QMetaType>
#include <QModelIndex>
#include <QVariant>

#include "presets.h"
#include "tl/grid/gridbarcode.h"
#include "tl/grid/gridcamera.h"
#include "tl/grid/gridenums.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridphoto.h"
#include "tl/image/enums.h"

constexpr int MODELROLE_Record = Qt::UserRole;
constexpr int MODELROLE_SortKey = Qt::UserRole + 1;

Q_DECLARE_METATYPE(tl::gridbarcode_t*)
Q_DECLARE_METATYPE(tl::gridcamera_t*)
Q_DECLARE_METATYPE(tl::gridnode_t*)
Q_DECLARE_METATYPE(tl::gridphoto_t*)
Q_DECLARE_METATYPE(camerapreset_t*)
Q_DECLARE_METATYPE(tl::orientation_t)
Q_DECLARE_METATYPE(tl::gridnetworkmode_t)

// Registers the record pointers and the two enumerations under their names;
// harmless when done before.
void model_register_metatypes();

// The record of an index's row (its role 256), or null when the index has
// no model or holds something else.
template <typename T>
T* model_record(const QModelIndex& index) {
  if (!index.model()) return nullptr;
  QVariant v = index.data(MODELROLE_Record);
  if (v.userType() == qMetaTypeId<T*>()) return v.value<T*>();
  if (v.isValid() && v.convert(qMetaTypeId<T*>())) return v.value<T*>();
  return nullptr;
}
