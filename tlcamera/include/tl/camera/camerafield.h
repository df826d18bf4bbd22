// Camera message field ids.
//
// The camera vocabulary of the message bus: 123 consecutive field ids
// 1000-1122 whose names are the JSON keys of camera, photo, metadata and
// options fields (row = id - 1000, then "Unknown" = 1123). The ids are sparse
// from 0, so camerafield_is_valid holds only for 1000-1122.
#pragma once

#include "tl/core/enum.h"
#include "tl/core/msgname.h"

namespace tl {

// clang-format off
#define TL_CAMERAFIELD_LIST(X, P) \
  X(P, CameraInfo, 1000) X(P, CameraPropertyInfo, 1001) X(P, OptionsInfo, 1002) X(P, PhotoInfo, 1003) \
  X(P, AutoConnect, 1004) X(P, AutoSynchroniseTime, 1005) X(P, FilenameExpression, 1006) \
  X(P, PhotoSessionName, 1007) X(P, PhotoSessionNum, 1008) X(P, UniqueTag, 1009) X(P, Barcode, 1010) \
  X(P, DefaultStorage, 1011) X(P, DefaultFocusMode, 1012) X(P, DownloadPath, 1013) X(P, FallbackPath, 1014) \
  X(P, ApplicationName, 1015) X(P, CameraSelection, 1016) X(P, CameraKey, 1017) X(P, CameraKeys, 1018) \
  X(P, CameraStatus, 1019) X(P, CameraName, 1020) X(P, CameraSerialNumber, 1021) X(P, CameraMake, 1022) \
  X(P, CameraModel, 1023) X(P, CameraDateTimeOffset, 1024) X(P, CameraNumCards, 1025) \
  X(P, CameraPropertyType, 1026) X(P, CameraPropertyValue, 1027) X(P, CameraPropertyRange, 1028) \
  X(P, CameraPropertyIsWriteable, 1029) X(P, CameraAutofocusIsSupported, 1030) X(P, CameraIsFocused, 1031) \
  X(P, CameraLiveviewIsSupported, 1032) X(P, CameraLiveviewZoomIsSupported, 1033) \
  X(P, CameraLiveviewDOFIsSupported, 1034) X(P, CameraLiveviewIsEnabled, 1035) \
  X(P, CameraLiveviewZoomIsEnabled, 1036) X(P, CameraLiveviewDOFIsEnabled, 1037) \
  X(P, CameraLiveviewNumFrames, 1038) X(P, CameraLiveviewPositionX, 1039) X(P, CameraLiveviewPositionY, 1040) \
  X(P, CameraLiveviewScaleX, 1041) X(P, CameraLiveviewScaleY, 1042) X(P, CameraLiveviewFocusStep, 1043) \
  X(P, CameraLiveviewImage, 1044) X(P, CameraVideoIsSupported, 1045) X(P, CameraVideoIsEnabled, 1046) \
  X(P, CameraVideoElapsedTime, 1047) X(P, CameraBulbIsSupported, 1048) X(P, CameraBulbIsEnabled, 1049) \
  X(P, CameraMirrorLockupIsSupported, 1050) X(P, CameraMirrorLockupIsEnabled, 1051) \
  X(P, CameraPowersource, 1052) X(P, CameraBatterylevel, 1053) X(P, CameraNumPhotosTaken, 1054) \
  X(P, CameraNumPhotosFailed, 1055) X(P, CameraNumDownloadsComplete, 1056) X(P, CameraNumDownloadsFailed, 1057) \
  X(P, CameraNumAutofocus, 1058) X(P, CameraPhotosPerCapture, 1059) X(P, CameraLiveviewFPS, 1060) \
  X(P, CameraLiveviewVideoFPS, 1061) X(P, CameraShutterButton, 1062) X(P, CameraLiveviewSensorWidth, 1063) \
  X(P, CameraLiveviewSensorHeight, 1064) X(P, CameraLiveviewSensorRegionLeft, 1065) \
  X(P, CameraLiveviewSensorRegionBottom, 1066) X(P, CameraLiveviewSensorRegionRight, 1067) \
  X(P, CameraLiveviewSensorRegionTop, 1068) X(P, CameraLiveviewAFRegionLeft, 1069) \
  X(P, CameraLiveviewAFRegionBottom, 1070) X(P, CameraLiveviewAFRegionRight, 1071) \
  X(P, CameraLiveviewAFRegionTop, 1072) X(P, CameraDownloadRate, 1073) X(P, CameraGroup, 1074) \
  X(P, CameraOrientation, 1075) X(P, CameraTriggerIndex, 1076) X(P, CameraMetadataTimestamp, 1077) \
  X(P, PhotoSelection, 1078) X(P, PhotoKey, 1079) X(P, PhotoKeys, 1080) X(P, PhotoLocation, 1081) \
  X(P, PhotoName, 1082) X(P, PhotoFilename, 1083) X(P, PhotoOriginalName, 1084) X(P, PhotoComputedName, 1085) \
  X(P, PhotoDateCaptured, 1086) X(P, PhotoFormat, 1087) X(P, PhotoOrientation, 1088) X(P, PhotoWidth, 1089) \
  X(P, PhotoHeight, 1090) X(P, PhotoFilesize, 1091) X(P, PhotoIsImage, 1092) X(P, PhotoHash, 1093) \
  X(P, PhotoBarcode, 1094) X(P, PhotoIsScanned, 1095) X(P, PhotoSequenceNum, 1096) X(P, PhotoBatchNum, 1097) \
  X(P, PhotoAperture, 1098) X(P, PhotoShutterSpeed, 1099) X(P, PhotoISO, 1100) X(P, PhotoFocalLength, 1101) \
  X(P, PhotoOrigin, 1102) X(P, InternalPinID, 1103) X(P, NodeTimeout, 1104) X(P, PhotoIsHidden, 1105) \
  X(P, CameraPropertyStep, 1106) X(P, CameraLiveviewFocusIsSupported, 1107) \
  X(P, CameraShutterButtonIsSupported, 1108) X(P, DefaultLiveviewFPS, 1109) X(P, DefaultVideoFPS, 1110) \
  X(P, PhotoStorageID, 1111) X(P, PhotoPersistentID, 1112) X(P, PhotoOriginalPath, 1113) \
  X(P, ResetSequenceNumOnEdit, 1114) X(P, ResetBatchNumOnEdit, 1115) X(P, AutoScanBarcode, 1116) \
  X(P, FilterBarcodeScanning, 1117) X(P, BarcodeCameraFilter, 1118) X(P, CameraPowerZoomIsSupported, 1119) \
  X(P, CameraPowerZoomPosition, 1120) X(P, CameraPowerZoomDirection, 1121) X(P, AddBarcodeToMetadata, 1122) \
  X(P, Unknown, 1123)
// clang-format on
TL_ENUM_DECLARE(camerafield, CAMERAFIELD, TL_CAMERAFIELD_LIST)

// Registers every id 1000-1122 with its name in the message field registry.
TL_MSGMAP_DECLARE(camerafield)

}  // namespace tl
