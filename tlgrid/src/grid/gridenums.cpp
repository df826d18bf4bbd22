// Name tables of the GRID enumerations.
#include "tl/grid/gridenums.h"

#include "tl/core/string.h"

namespace tl {

// Expands the definitions of each grid enumeration from its list macro, so a value added to a list
// reaches them without a change to these lines.
TL_ENUM_DEFINE(gridnetworkmode, GRIDNETWORKMODE, TL_GRIDNETWORKMODE_LIST, Plain)
TL_ENUM_DEFINE(gridnodeselectionmode, GRIDNODESELECTIONMODE, TL_GRIDNODESELECTIONMODE_LIST, Plain)
TL_ENUM_DEFINE(gridnodestatus, GRIDNODESTATUS, TL_GRIDNODESTATUS_LIST, Plain)
TL_ENUM_DEFINE(gridtransfermode, GRIDTRANSFERMODE, TL_GRIDTRANSFERMODE_LIST, Plain)
TL_ENUM_DEFINE(gridtransferstatus, GRIDTRANSFERSTATUS, TL_GRIDTRANSFERSTATUS_LIST, Plain)

}  // namespace tl
