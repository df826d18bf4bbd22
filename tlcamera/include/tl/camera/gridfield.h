// GRID message ids and field ids.
//
// The vocabulary every computer of the GRID, the camera thread and the
// internal API hub speak to the grid: message ids 2000-2053 and field ids
// 2000-2032, separate 16-bit spaces. The names are registered with the core
// name registries, so they are also the "msg_id" texts and member keys of the
// JSON form. Message ids 2034 and 2043 and field ids 2022-2025 are reserved:
// they have no name and keep the others' numbers, so validity is a range.
// Unknown is 2054 for messages and 2033 for fields. It stands with the
// camera records because the camera server answers these messages too.
#pragma once

#include "tl/core/enum.h"
#include "tl/core/msgname.h"

namespace tl {

// clang-format off
#define TL_GRIDMSG_LIST(X, P)                                                                                \
  X(P, NetworkDiscovery, 2000) X(P, NetworkPing, 2001) X(P, SetOptions, 2002) X(P, SetSequenceNum, 2003)    \
  X(P, SetBatchNum, 2004) X(P, RenameCamera, 2005) X(P, RenameNode, 2006) X(P, RenamePhoto, 2007)           \
  X(P, DetectCameras, 2008) X(P, Connect, 2009) X(P, Disconnect, 2010) X(P, Shoot, 2011)                    \
  X(P, Autofocus, 2012) X(P, Identify, 2013) X(P, LiveviewFocus, 2014) X(P, LiveviewPosition, 2015)         \
  X(P, EnableLiveview, 2016) X(P, EnableLiveviewZoom, 2017) X(P, EnableLiveviewDOF, 2018)                   \
  X(P, EnableVideo, 2019) X(P, SetProperty, 2020) X(P, Download, 2021) X(P, Reshoot, 2022)                  \
  X(P, Delete, 2023) X(P, Format, 2024) X(P, SyncClocks, 2025) X(P, CheckClocks, 2026)                      \
  X(P, CameraUpdated, 2027) X(P, NodeUpdated, 2028) X(P, PhotoUpdated, 2029) X(P, LiveviewUpdated, 2030)    \
  X(P, PropertyUpdated, 2031) X(P, Synchronise, 2032) X(P, TransferPhoto, 2033) X(P, LiveviewFPS, 2035)     \
  X(P, SetShutterButton, 2036) X(P, RemoveNode, 2037) X(P, SyncBatchNum, 2038) X(P, SetCameraGroup, 2039)   \
  X(P, SetCameraOrientation, 2040) X(P, SetCameraTriggerIndex, 2041) X(P, RelayCustomText, 2042)            \
  X(P, IncrementProperty, 2044) X(P, SetNetworkMode, 2045) X(P, CleanNode, 2046) X(P, TransferLog, 2047)    \
  X(P, OptionsUpdated, 2048) X(P, RelinkPhoto, 2049) X(P, GetCamera, 2050) X(P, PowerZoomPosition, 2051)    \
  X(P, PowerZoomDirection, 2052) X(P, Transfer, 2053) X(P, Unknown, 2054)
// clang-format on
TL_ENUM_DECLARE(gridmsg, GRIDMSG, TL_GRIDMSG_LIST)

// clang-format off
#define TL_GRIDFIELD_LIST(X, P)                                                                              \
  X(P, NetworkTimestamp, 2000) X(P, NetworkPort, 2001) X(P, NetworkAddress, 2002) X(P, NetworkVersion, 2003) \
  X(P, DateTime, 2004) X(P, Enable, 2005) X(P, NodeKey, 2006) X(P, NodeName, 2007) X(P, NodeVersion, 2008)   \
  X(P, NodeIsLiveviewConsumer, 2009) X(P, NodeDateTime, 2010) X(P, NodeUpTime, 2011)                         \
  X(P, TransferData, 2012) X(P, TransferSize, 2013) X(P, TransferOffset, 2014) X(P, NetworkEndpoint, 2015)   \
  X(P, NodeEndpoint, 2016) X(P, NodeSyncVersion, 2017) X(P, NodeSyncLocal, 2018) X(P, BulbTimer, 2019)       \
  X(P, CustomText, 2020) X(P, NodeInfo, 2021) X(P, NodeDiskSpace, 2026) X(P, NodePlatform, 2027)             \
  X(P, NodeSelection, 2028) X(P, NodeKeys, 2029) X(P, NetworkMode, 2030) X(P, NodeNetworkMode, 2031)         \
  X(P, NodeMemoryUsage, 2032) X(P, Unknown, 2033)
// clang-format on
TL_ENUM_DECLARE(gridfield, GRIDFIELD, TL_GRIDFIELD_LIST)

// Register every named id with the message-id and field registries.
TL_MSGMAP_DECLARE(gridmsg)
TL_MSGMAP_DECLARE(gridfield)

}  // namespace tl
