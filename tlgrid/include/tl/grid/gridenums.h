// The GRID enumerations: network modes, node selection modes, node status,
// transfer modes and transfer status.
//
// They travel by name in GRID messages, so each table comes from one list
// (tl/core/enum.h); names are read back ignoring case and an unknown one
// reads as Unknown.
#pragma once

#include "tl/core/enum.h"

namespace tl {

#define TL_GRIDNETWORKMODE_LIST(X, P) X(P, P2P, 0) X(P, Master, 1) X(P, Slave, 2) X(P, Unknown, 3)
TL_ENUM_DECLARE(gridnetworkmode, GRIDNETWORKMODE, TL_GRIDNETWORKMODE_LIST)

// clang-format off
#define TL_GRIDNODESELECTIONMODE_LIST(X, P) \
  X(P, None, 0) X(P, Single, 1) X(P, Multiple, 2) X(P, All, 3) X(P, Unknown, 4)
// clang-format on
TL_ENUM_DECLARE(gridnodeselectionmode, GRIDNODESELECTIONMODE, TL_GRIDNODESELECTIONMODE_LIST)

// clang-format off
#define TL_GRIDNODESTATUS_LIST(X, P) \
  X(P, Disconnected, 0) X(P, Pending, 1) X(P, Ready, 2) X(P, Busy, 3) X(P, Error, 4) X(P, Removed, 5) X(P, Unknown, 6)
// clang-format on
TL_ENUM_DECLARE(gridnodestatus, GRIDNODESTATUS, TL_GRIDNODESTATUS_LIST)

#define TL_GRIDTRANSFERMODE_LIST(X, P) X(P, None, 0) X(P, All, 1) X(P, JPEG, 2) X(P, Unknown, 3)
TL_ENUM_DECLARE(gridtransfermode, GRIDTRANSFERMODE, TL_GRIDTRANSFERMODE_LIST)

// clang-format off
#define TL_GRIDTRANSFERSTATUS_LIST(X, P) \
  X(P, None, 0) X(P, IsPending, 1) X(P, InProgress, 2) X(P, Complete, 3) X(P, Unknown, 4)
// clang-format on
TL_ENUM_DECLARE(gridtransferstatus, GRIDTRANSFERSTATUS, TL_GRIDTRANSFERSTATUS_LIST)

}  // namespace tl
