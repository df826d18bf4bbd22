// PTP property, maker and model tables, and the display text of property values.
//
// mtpproperty_t is a code table with the rules of tl/mtp/mtpcodes.h: the
// standard rows name a code under every protocol, a vendor's rows only under
// that vendor's protocol; no vendor row shares a code with a standard row.
// mtpmanufacturer_t and mtpmodel_t are plain enumerations (Unknown last) whose
// from-text looks for a name contained in a camera's text rather than equal to
// it. A model's name is its text in the list (e.g. "5D MarkIII"), its
// enumerator the maker and that text (MTPMODEL_Canon_5D_MarkIII).
//
// [SECTION] Properties
// [SECTION] Property dialects and texts
// [SECTION] Makers
// [SECTION] Models
#pragma once

#include <cstddef>
#include <cstdint>

#include "tl/core/enum.h"
#include "tl/core/string.h"
#include "tl/mtp/mtpcodes.h"

namespace tl {

// Declared by name only, because this header uses the type solely as a const reference in
// mtpproperty_compute_str, and a reference parameter needs no complete type. Code that creates a
// value or reads its fields must include the full definition itself; code that merely passes on a
// reference can do with this line. A by-value parameter can be declared here too, but a member or
// an inline function that looks inside the value would need the definition.
struct mtpdatavalue_t;

// ---- [SECTION] Properties -----------------------------------------------------------------------

// clang-format off
#define TL_MTPPROPERTY_LIST(X, P) \
  X(P, Standard, Undefined, 0x5000) \
  X(P, Standard, BatteryLevel, 0x5001) \
  X(P, Standard, FunctionalMode, 0x5002) \
  X(P, Standard, ImageSize, 0x5003) \
  X(P, Standard, CompressionSetting, 0x5004) \
  X(P, Standard, WhiteBalance, 0x5005) \
  X(P, Standard, RGBGain, 0x5006) \
  X(P, Standard, FNumber, 0x5007) \
  X(P, Standard, FocalLength, 0x5008) \
  X(P, Standard, FocusDistance, 0x5009) \
  X(P, Standard, FocusMode, 0x500A) \
  X(P, Standard, ExposureMeteringMode, 0x500B) \
  X(P, Standard, FlashMode, 0x500C) \
  X(P, Standard, ExposureTime, 0x500D) \
  X(P, Standard, ExposureProgramMode, 0x500E) \
  X(P, Standard, ExposureIndex, 0x500F) \
  X(P, Standard, ExposureBiasCompensation, 0x5010) \
  X(P, Standard, DateTime, 0x5011) \
  X(P, Standard, CaptureDelay, 0x5012) \
  X(P, Standard, StillCaptureMode, 0x5013) \
  X(P, Standard, Contrast, 0x5014) \
  X(P, Standard, Sharpness, 0x5015) \
  X(P, Standard, DigitalZoom, 0x5016) \
  X(P, Standard, EffectMode, 0x5017) \
  X(P, Standard, BurstNumber, 0x5018) \
  X(P, Standard, BurstInterval, 0x5019) \
  X(P, Standard, TimelapseNumber, 0x501A) \
  X(P, Standard, TimelapseInterval, 0x501B) \
  X(P, Standard, FocusMeteringMode, 0x501C) \
  X(P, Standard, UploadURL, 0x501D) \
  X(P, Standard, Artist, 0x501E) \
  X(P, Standard, CopyrightInfo, 0x501F) \
  X(P, Standard, SynchronizationPartner, 0xD401) \
  X(P, Standard, DeviceFriendlyName, 0xD402) \
  X(P, Standard, Volume, 0xD403) \
  X(P, Standard, SupportedFormatsOrdered, 0xD404) \
  X(P, Standard, DeviceIcon, 0xD405) \
  X(P, Standard, SessionInitiatorVersionInfo, 0xD406) \
  X(P, Standard, PerceivedDeviceType, 0xD407) \
  X(P, Standard, PlaybackRate, 0xD410) \
  X(P, Standard, PlaybackObject, 0xD411) \
  X(P, Standard, PlaybackContainerIndex, 0xD412) \
  X(P, Standard, StorageID, 0xDC01) \
  X(P, Standard, ObjectFormat, 0xDC02) \
  X(P, Standard, ProtectionStatus, 0xDC03) \
  X(P, Standard, ObjectSize, 0xDC04) \
  X(P, Standard, AssociationType, 0xDC05) \
  X(P, Standard, AssociationDesc, 0xDC06) \
  X(P, Standard, ObjectFileName, 0xDC07) \
  X(P, Standard, DateCreated, 0xDC08) \
  X(P, Standard, DateModified, 0xDC09) \
  X(P, Standard, Keywords, 0xDC0A) \
  X(P, Standard, ParentObject, 0xDC0B) \
  X(P, Standard, AllowedFolderContents, 0xDC0C) \
  X(P, Standard, Hidden, 0xDC0D) \
  X(P, Standard, SystemObject, 0xDC0E) \
  X(P, Standard, PersistentUniqueObjectIdentifier, 0xDC41) \
  X(P, Standard, Name, 0xDC44) \
  X(P, Standard, RepresentativeSampleFormat, 0xDC81) \
  X(P, Standard, RepresentativeSampleSize, 0xDC82) \
  X(P, Standard, RepresentativeSampleWidth, 0xDC83) \
  X(P, Standard, RepresentativeSampleHeight, 0xDC84) \
  X(P, Standard, RepresentativeSampleData, 0xDC86) \
  X(P, Standard, Width, 0xDC87) \
  X(P, Standard, Height, 0xDC88) \
  X(P, Standard, Rating, 0xDC8A) \
  X(P, Standard, ImageBitDepth, 0xDCD3) \
  X(P, Canon, Canon_Aperture, 0xD101) \
  X(P, Canon, Canon_ShutterSpeed, 0xD102) \
  X(P, Canon, Canon_ISOSpeed, 0xD103) \
  X(P, Canon, Canon_ExpCompensation, 0xD104) \
  X(P, Canon, Canon_AutoExposureMode, 0xD105) \
  X(P, Canon, Canon_DriveMode, 0xD106) \
  X(P, Canon, Canon_MeteringMode, 0xD107) \
  X(P, Canon, Canon_FocusMode, 0xD108) \
  X(P, Canon, Canon_WhiteBalance, 0xD109) \
  X(P, Canon, Canon_ColorTemperature, 0xD10A) \
  X(P, Canon, Canon_WhiteBalanceAdjustA, 0xD10B) \
  X(P, Canon, Canon_WhiteBalanceAdjustB, 0xD10C) \
  X(P, Canon, Canon_WhiteBalanceXA, 0xD10D) \
  X(P, Canon, Canon_WhiteBalanceXB, 0xD10E) \
  X(P, Canon, Canon_ColorSpace, 0xD10F) \
  X(P, Canon, Canon_PictureStyle, 0xD110) \
  X(P, Canon, Canon_BatteryPower, 0xD111) \
  X(P, Canon, Canon_BatterySelect, 0xD112) \
  X(P, Canon, Canon_CameraTime, 0xD113) \
  X(P, Canon, Canon_AutoPowerOff, 0xD114) \
  X(P, Canon, Canon_Owner, 0xD115) \
  X(P, Canon, Canon_ModelID, 0xD116) \
  X(P, Canon, Canon_PTPExtensionVersion, 0xD119) \
  X(P, Canon, Canon_DPOFVersion, 0xD11A) \
  X(P, Canon, Canon_AvailableShots, 0xD11B) \
  X(P, Canon, Canon_CaptureDestination, 0xD11C) \
  X(P, Canon, Canon_BracketMode, 0xD11D) \
  X(P, Canon, Canon_CurrentStorage, 0xD11E) \
  X(P, Canon, Canon_CurrentFolder, 0xD11F) \
  X(P, Canon, Canon_ImageFormat, 0xD120) \
  X(P, Canon, Canon_ImageFormatCF, 0xD121) \
  X(P, Canon, Canon_ImageFormatSD, 0xD122) \
  X(P, Canon, Canon_ImageFormatExtHD, 0xD123) \
  X(P, Canon, Canon_AEModeDial, 0xD138) \
  X(P, Canon, Canon_AEModeCustom, 0xD139) \
  X(P, Canon, Canon_MirrorUpSetting, 0xD13A) \
  X(P, Canon, Canon_AFSelectFocusArea, 0xD13C) \
  X(P, Canon, Canon_HDRSetting, 0xD13D) \
  X(P, Canon, Canon_MWhiteBalance, 0xD145) \
  X(P, Canon, Canon_MWhiteBalanceEx, 0xD146) \
  X(P, Canon, Canon_PictureStyleStandard, 0xD150) \
  X(P, Canon, Canon_PictureStylePortrait, 0xD151) \
  X(P, Canon, Canon_PictureStyleLandscape, 0xD152) \
  X(P, Canon, Canon_PictureStyleNeutral, 0xD153) \
  X(P, Canon, Canon_PictureStyleFaithful, 0xD154) \
  X(P, Canon, Canon_PictureStyleBlackWhite, 0xD155) \
  X(P, Canon, Canon_PictureStyleAuto, 0xD156) \
  X(P, Canon, Canon_PictureStyleUserSet1, 0xD160) \
  X(P, Canon, Canon_PictureStyleUserSet2, 0xD161) \
  X(P, Canon, Canon_PictureStyleUserSet3, 0xD162) \
  X(P, Canon, Canon_PictureStyleParam1, 0xD170) \
  X(P, Canon, Canon_PictureStyleParam2, 0xD171) \
  X(P, Canon, Canon_PictureStyleParam3, 0xD172) \
  X(P, Canon, Canon_HighISOSettingNoiseReduction, 0xD178) \
  X(P, Canon, Canon_MovieServoAF, 0xD179) \
  X(P, Canon, Canon_ContinuousAFValid, 0xD17A) \
  X(P, Canon, Canon_Attenuator, 0xD17B) \
  X(P, Canon, Canon_UTCTime, 0xD17C) \
  X(P, Canon, Canon_Timezone, 0xD17D) \
  X(P, Canon, Canon_Summertime, 0xD17E) \
  X(P, Canon, Canon_FlavorLUTParams, 0xD17F) \
  X(P, Canon, Canon_MultiAspect, 0xD194) \
  X(P, Canon, Canon_MovieSoundRecord, 0xD195) \
  X(P, Canon, Canon_MovieRecordVolume, 0xD196) \
  X(P, Canon, Canon_WindCut, 0xD197) \
  X(P, Canon, Canon_ExtenderType, 0xD198) \
  X(P, Canon, Canon_OLCInfoVersion, 0xD199) \
  X(P, Canon, Canon_CustomFuncEx, 0xD1A0) \
  X(P, Canon, Canon_MyMenu, 0xD1A1) \
  X(P, Canon, Canon_MyMenuList, 0xD1A2) \
  X(P, Canon, Canon_WftStatus, 0xD1A3) \
  X(P, Canon, Canon_WftInputTransmission, 0xD1A4) \
  X(P, Canon, Canon_HDDirectoryStructure, 0xD1A5) \
  X(P, Canon, Canon_AdapterInfo, 0xD1A7) \
  X(P, Canon, Canon_LensStatus, 0xD1A8) \
  X(P, Canon, Canon_QuickReviewTime, 0xD1A9) \
  X(P, Canon, Canon_CardExtension, 0xD1AA) \
  X(P, Canon, Canon_TempStatus, 0xD1AB) \
  X(P, Canon, Canon_ShutterCounter, 0xD1AC) \
  X(P, Canon, Canon_SpecialOption, 0xD1AD) \
  X(P, Canon, Canon_PhotoStudioMode, 0xD1AE) \
  X(P, Canon, Canon_SerialNumber, 0xD1AF) \
  X(P, Canon, Canon_EVFOutputDevice, 0xD1B0) \
  X(P, Canon, Canon_EVFMode, 0xD1B1) \
  X(P, Canon, Canon_DepthOfFieldPreview, 0xD1B2) \
  X(P, Canon, Canon_EVFSharpness, 0xD1B3) \
  X(P, Canon, Canon_EVFWBMode, 0xD1B4) \
  X(P, Canon, Canon_EVFClickWBCoeffs, 0xD1B5) \
  X(P, Canon, Canon_EVFColorTemp, 0xD1B6) \
  X(P, Canon, Canon_ExposureSimMode, 0xD1B7) \
  X(P, Canon, Canon_EVFRecordStatus, 0xD1B8) \
  X(P, Canon, Canon_LvAfSystem, 0xD1BA) \
  X(P, Canon, Canon_MovSize, 0xD1BB) \
  X(P, Canon, Canon_LvViewTypeSelect, 0xD1BC) \
  X(P, Canon, Canon_MirrorDownStatus, 0xD1BD) \
  X(P, Canon, Canon_MirrorLockupState, 0xD1BF) \
  X(P, Canon, Canon_FlashChargingState, 0xD1C0) \
  X(P, Canon, Canon_AloMode, 0xD1C1) \
  X(P, Canon, Canon_FixedMovie, 0xD1C2) \
  X(P, Canon, Canon_ErrorForDisplay, 0xD1C4) \
  X(P, Canon, Canon_AEModeMovie, 0xD1C5) \
  X(P, Canon, Canon_BuiltinStroboMode, 0xD1C6) \
  X(P, Canon, Canon_StroboDispState, 0xD1C7) \
  X(P, Canon, Canon_StroboETTL2Metering, 0xD1C8) \
  X(P, Canon, Canon_ContinuousAFMode, 0xD1C9) \
  X(P, Canon, Canon_MovieParam2, 0xD1CA) \
  X(P, Canon, Canon_StroboSettingExpComposition, 0xD1CB) \
  X(P, Canon, Canon_MovieParam3, 0xD1CC) \
  X(P, Canon, Canon_Artist, 0xD1D0) \
  X(P, Canon, Canon_Copyright, 0xD1D1) \
  X(P, Canon, Canon_FocusInfoEx, 0xD1D3) \
  X(P, Canon, Canon_DepthOfField, 0xD1D4) \
  X(P, Canon, Canon_Brightness, 0xD1D5) \
  X(P, Canon, Canon_LensAdjustParams, 0xD1D6) \
  X(P, Canon, Canon_LensName, 0xD1D8) \
  X(P, Canon, Canon_AEB, 0xD1D9) \
  X(P, Canon, Canon_StroboSetting, 0xD1DA) \
  X(P, Canon, Canon_StroboWirelessSetting, 0xD1DB) \
  X(P, Canon, Canon_StroboFiring, 0xD1DC) \
  X(P, Canon, Canon_LensID, 0xD1DD) \
  X(P, Canon, Canon_CADarkBright, 0xD1DF) \
  X(P, Fujifilm, Fujifilm_ColorTemperature, 0xD017) \
  X(P, Fujifilm, Fujifilm_Quality, 0xD018) \
  X(P, Fujifilm, Fujifilm_ReleaseMode, 0xD201) \
  X(P, Fujifilm, Fujifilm_FocusAreas, 0xD206) \
  X(P, Fujifilm, Fujifilm_AELock, 0xD213) \
  X(P, Fujifilm, Fujifilm_Aperture, 0xD218) \
  X(P, Fujifilm, Fujifilm_ShutterSpeed, 0xD219) \
  X(P, Nikon, Nikon_ShootingMenuBank, 0xD010) \
  X(P, Nikon, Nikon_ShootingBankNameA, 0xD011) \
  X(P, Nikon, Nikon_ShootingBankNameB, 0xD012) \
  X(P, Nikon, Nikon_ShootingBankNameC, 0xD013) \
  X(P, Nikon, Nikon_ShootingBankNameD, 0xD014) \
  X(P, Nikon, Nikon_ResetShootingMenu, 0xD015) \
  X(P, Nikon, Nikon_RawCompressionType, 0xD016) \
  X(P, Nikon, Nikon_WbTuneAuto, 0xD017) \
  X(P, Nikon, Nikon_WbTuneIncandescent, 0xD018) \
  X(P, Nikon, Nikon_WbTuneFluorescent, 0xD019) \
  X(P, Nikon, Nikon_WbTuneSunny, 0xD01A) \
  X(P, Nikon, Nikon_WbTuneFlash, 0xD01B) \
  X(P, Nikon, Nikon_WbTuneCloudy, 0xD01C) \
  X(P, Nikon, Nikon_WbTuneShade, 0xD01D) \
  X(P, Nikon, Nikon_WbColorTemp, 0xD01E) \
  X(P, Nikon, Nikon_WbPresetDataNo, 0xD01F) \
  X(P, Nikon, Nikon_WbPresetDataComment0, 0xD020) \
  X(P, Nikon, Nikon_WbPresetDataComment1, 0xD021) \
  X(P, Nikon, Nikon_WbPresetDataComment2, 0xD022) \
  X(P, Nikon, Nikon_WbPresetDataComment3, 0xD023) \
  X(P, Nikon, Nikon_WbPresetDataComment4, 0xD024) \
  X(P, Nikon, Nikon_WbPresetDataValue0, 0xD025) \
  X(P, Nikon, Nikon_WbPresetDataValue1, 0xD026) \
  X(P, Nikon, Nikon_WbPresetDataValue2, 0xD027) \
  X(P, Nikon, Nikon_WbPresetDataValue3, 0xD028) \
  X(P, Nikon, Nikon_WbPresetDataValue4, 0xD029) \
  X(P, Nikon, Nikon_Sharpness, 0xD02A) \
  X(P, Nikon, Nikon_Contrast, 0xD02B) \
  X(P, Nikon, Nikon_ColorMode, 0xD02C) \
  X(P, Nikon, Nikon_ColorAdjust, 0xD02D) \
  X(P, Nikon, Nikon_FmmManualSetting, 0xD02E) \
  X(P, Nikon, Nikon_F0ManualSetting, 0xD02F) \
  X(P, Nikon, Nikon_CaptureAreaCrop, 0xD030) \
  X(P, Nikon, Nikon_JpegCompressionPolicy, 0xD031) \
  X(P, Nikon, Nikon_ColorSpace, 0xD032) \
  X(P, Nikon, Nikon_AutoDxCrop, 0xD033) \
  X(P, Nikon, Nikon_DecreaseFlicker, 0xD034) \
  X(P, Nikon, Nikon_RemoteControlMode, 0xD035) \
  X(P, Nikon, Nikon_VideoMode, 0xD036) \
  X(P, Nikon, Nikon_EffectMode, 0xD037) \
  X(P, Nikon, Nikon_WbPresetDataComment5, 0xD038) \
  X(P, Nikon, Nikon_WbPresetDataComment6, 0xD039) \
  X(P, Nikon, Nikon_WbTunePreset5, 0xD03A) \
  X(P, Nikon, Nikon_WbTunePreset6, 0xD03B) \
  X(P, Nikon, Nikon_WbPresetProtect5, 0xD03C) \
  X(P, Nikon, Nikon_WbPresetProtect6, 0xD03D) \
  X(P, Nikon, Nikon_WbPresetDataValue5, 0xD03E) \
  X(P, Nikon, Nikon_WbPresetDataValue6, 0xD03F) \
  X(P, Nikon, Nikon_CustomSettingBank, 0xD040) \
  X(P, Nikon, Nikon_CustomBankNameA, 0xD041) \
  X(P, Nikon, Nikon_CustomBankNameB, 0xD042) \
  X(P, Nikon, Nikon_CustomBankNameC, 0xD043) \
  X(P, Nikon, Nikon_CustomBankNameD, 0xD044) \
  X(P, Nikon, Nikon_ResetCustomSetting, 0xD045) \
  X(P, Nikon, Nikon_DynamicAFonAFC, 0xD048) \
  X(P, Nikon, Nikon_DynamicAFonAFS, 0xD049) \
  X(P, Nikon, Nikon_GroupAreaAF, 0xD04A) \
  X(P, Nikon, Nikon_AFDriveByRelease, 0xD04B) \
  X(P, Nikon, Nikon_FocusAreaSelect, 0xD04F) \
  X(P, Nikon, Nikon_VerticalAFON, 0xD050) \
  X(P, Nikon, Nikon_AFStillLockOn, 0xD051) \
  X(P, Nikon, Nikon_FocusAreaZone, 0xD052) \
  X(P, Nikon, Nikon_EnableCopyright, 0xD053) \
  X(P, Nikon, Nikon_ISOAutoControl, 0xD054) \
  X(P, Nikon, Nikon_IsoStep, 0xD055) \
  X(P, Nikon, Nikon_ExposureEVStep, 0xD056) \
  X(P, Nikon, Nikon_ExposureCompEVStep, 0xD057) \
  X(P, Nikon, Nikon_ExposureCompSetting, 0xD058) \
  X(P, Nikon, Nikon_CenterWeightedExRange, 0xD059) \
  X(P, Nikon, Nikon_ExposureBaseCompMatrix, 0xD05A) \
  X(P, Nikon, Nikon_ExposureBaseCompCenter, 0xD05B) \
  X(P, Nikon, Nikon_ExposureBaseCompSpot, 0xD05C) \
  X(P, Nikon, Nikon_AfAtLiveView, 0xD05D) \
  X(P, Nikon, Nikon_AELockRelease, 0xD05E) \
  X(P, Nikon, Nikon_AEAFLockSetting, 0xD05F) \
  X(P, Nikon, Nikon_AfModeAtLiveView, 0xD061) \
  X(P, Nikon, Nikon_AutoMeterOffDelay, 0xD062) \
  X(P, Nikon, Nikon_SelfTimerDelay, 0xD063) \
  X(P, Nikon, Nikon_LCDPowerOff, 0xD064) \
  X(P, Nikon, Nikon_ImageConfirmTimeAfterPhoto, 0xD065) \
  X(P, Nikon, Nikon_AutoOffTime, 0xD066) \
  X(P, Nikon, Nikon_AngleLevel, 0xD067) \
  X(P, Nikon, Nikon_CSpeedLow, 0xD068) \
  X(P, Nikon, Nikon_BurstMaxNumber, 0xD069) \
  X(P, Nikon, Nikon_ExposureDelay, 0xD06A) \
  X(P, Nikon, Nikon_NoiseReduction, 0xD06B) \
  X(P, Nikon, Nikon_NumberingMode, 0xD06C) \
  X(P, Nikon, Nikon_LCDIllumination, 0xD06F) \
  X(P, Nikon, Nikon_NoiseReductionHiIso, 0xD070) \
  X(P, Nikon, Nikon_ShootSetChangeGuidDisp, 0xD071) \
  X(P, Nikon, Nikon_ArtistV, 0xD072) \
  X(P, Nikon, Nikon_CopyrightV, 0xD073) \
  X(P, Nikon, Nikon_FlashSyncSpeed, 0xD074) \
  X(P, Nikon, Nikon_FlashSlowSpeedLimit, 0xD075) \
  X(P, Nikon, Nikon_ModelingOnPreviewButton, 0xD077) \
  X(P, Nikon, Nikon_BracketingType, 0xD078) \
  X(P, Nikon, Nikon_SelectBracketChangeFactor, 0xD079) \
  X(P, Nikon, Nikon_BracketingOrder, 0xD07A) \
  X(P, Nikon, Nikon_AutoBracketingSetting, 0xD07B) \
  X(P, Nikon, Nikon_AngleLevelPitching, 0xD07D) \
  X(P, Nikon, Nikon_AngleLevelYawing, 0xD07E) \
  X(P, Nikon, Nikon_ExtendShootingMenu, 0xD07F) \
  X(P, Nikon, Nikon_CenterButtonOnShootingMode, 0xD080) \
  X(P, Nikon, Nikon_CenterButtonOnPlaybackMode, 0xD081) \
  X(P, Nikon, Nikon_MultiSelectorSetting, 0xD082) \
  X(P, Nikon, Nikon_MultiSelectorDirection, 0xD083) \
  X(P, Nikon, Nikon_FunctionButton, 0xD084) \
  X(P, Nikon, Nikon_CommandDialRotation, 0xD085) \
  X(P, Nikon, Nikon_CommandDialChange, 0xD086) \
  X(P, Nikon, Nikon_CommandDialFSetting, 0xD087) \
  X(P, Nikon, Nikon_CommandDialActiveOnPlaybackMenu, 0xD088) \
  X(P, Nikon, Nikon_UniversalMode, 0xD089) \
  X(P, Nikon, Nikon_EnableShutter, 0xD08A) \
  X(P, Nikon, Nikon_AFZoomRatio, 0xD08B) \
  X(P, Nikon, Nikon_EnableAFAreaPoint, 0xD08D) \
  X(P, Nikon, Nikon_ImageSensorCleaning, 0xD08F) \
  X(P, Nikon, Nikon_CommentString, 0xD090) \
  X(P, Nikon, Nikon_EnableComment, 0xD091) \
  X(P, Nikon, Nikon_OrientationSensorMode, 0xD092) \
  X(P, Nikon, Nikon_ManualSettingLensNo, 0xD093) \
  X(P, Nikon, Nikon_RetractableLensWarning, 0xD09C) \
  X(P, Nikon, Nikon_MovieRecordScreenSize, 0xD0A0) \
  X(P, Nikon, Nikon_MovieRecordWithVoice, 0xD0A1) \
  X(P, Nikon, Nikon_MovieRecordMicrophoneLevel, 0xD0A2) \
  X(P, Nikon, Nikon_MovieRecordDestination, 0xD0A3) \
  X(P, Nikon, Nikon_MovieRecProhibitionCondition, 0xD0A4) \
  X(P, Nikon, Nikon_ManualSettingOfMovie, 0xD0A6) \
  X(P, Nikon, Nikon_MovieRecordQuality, 0xD0A7) \
  X(P, Nikon, Nikon_MovieRecordMicrophoneLevelValue, 0xD0A8) \
  X(P, Nikon, Nikon_MovieWindNoiseReduction, 0xD0AA) \
  X(P, Nikon, Nikon_NccTemperatureOffset, 0xD0AB) \
  X(P, Nikon, Nikon_MovieRecordingZone, 0xD0AC) \
  X(P, Nikon, Nikon_MovieISOAutoControl, 0xD0AD) \
  X(P, Nikon, Nikon_MovieISOAutoHighLimit, 0xD0AE) \
  X(P, Nikon, Nikon_LiveViewScreenDisplaySetting, 0xD0B2) \
  X(P, Nikon, Nikon_AutoOffTimerLiveView, 0xD0B3) \
  X(P, Nikon, Nikon_ISOControlSensitivity, 0xD0B5) \
  X(P, Nikon, Nikon_RawImageSize, 0xD0B6) \
  X(P, Nikon, Nikon_EnableBracketing, 0xD0C0) \
  X(P, Nikon, Nikon_AEBracketingStep, 0xD0C1) \
  X(P, Nikon, Nikon_AEBracketingPattern, 0xD0C2) \
  X(P, Nikon, Nikon_AEBracketingCount, 0xD0C3) \
  X(P, Nikon, Nikon_WBBracketingStep, 0xD0C4) \
  X(P, Nikon, Nikon_WBBracketingPattern, 0xD0C5) \
  X(P, Nikon, Nikon_ADLBracketingPattern, 0xD0C6) \
  X(P, Nikon, Nikon_ADLBracketingStep, 0xD0C7) \
  X(P, Nikon, Nikon_LensID, 0xD0E0) \
  X(P, Nikon, Nikon_LensSort, 0xD0E1) \
  X(P, Nikon, Nikon_LensType, 0xD0E2) \
  X(P, Nikon, Nikon_LensFocalMin, 0xD0E3) \
  X(P, Nikon, Nikon_LensFocalMax, 0xD0E4) \
  X(P, Nikon, Nikon_LensApatureMin, 0xD0E5) \
  X(P, Nikon, Nikon_LensApatureMax, 0xD0E6) \
  X(P, Nikon, Nikon_FinderISODisplay, 0xD0F0) \
  X(P, Nikon, Nikon_AutoOffTimerPhoto, 0xD0F2) \
  X(P, Nikon, Nikon_AutoOffTimerMenu, 0xD0F3) \
  X(P, Nikon, Nikon_AutoOffTimerInfo, 0xD0F4) \
  X(P, Nikon, Nikon_SelfTimerShootExpose, 0xD0F5) \
  X(P, Nikon, Nikon_VignetteControl, 0xD0F7) \
  X(P, Nikon, Nikon_AutoDistortion, 0xD0F8) \
  X(P, Nikon, Nikon_SceneMode, 0xD0F9) \
  X(P, Nikon, Nikon_RegisterUserSetting, 0xD0FA) \
  X(P, Nikon, Nikon_ResetUserSertting, 0xD0FB) \
  X(P, Nikon, Nikon_UserMode1, 0xD0FC) \
  X(P, Nikon, Nikon_UserMode2, 0xD0FD) \
  X(P, Nikon, Nikon_SelfTimerContinuousReleaseInterval, 0xD0FE) \
  X(P, Nikon, Nikon_ShutterSpeed, 0xD100) \
  X(P, Nikon, Nikon_ExternalDCIN, 0xD101) \
  X(P, Nikon, Nikon_WarningStatus, 0xD102) \
  X(P, Nikon, Nikon_RemainingExposure, 0xD103) \
  X(P, Nikon, Nikon_AFLockStatus, 0xD104) \
  X(P, Nikon, Nikon_AELockStatus, 0xD105) \
  X(P, Nikon, Nikon_FVLockStatus, 0xD106) \
  X(P, Nikon, Nikon_FocusArea, 0xD108) \
  X(P, Nikon, Nikon_FlexibleProgram, 0xD109) \
  X(P, Nikon, Nikon_ExposureStatus, 0xD10A) \
  X(P, Nikon, Nikon_RecordingMedia, 0xD10B) \
  X(P, Nikon, Nikon_USBSpeed, 0xD10C) \
  X(P, Nikon, Nikon_CCDNumber, 0xD10D) \
  X(P, Nikon, Nikon_Orientation, 0xD10E) \
  X(P, Nikon, Nikon_GroupAreaFocusMode, 0xD10F) \
  X(P, Nikon, Nikon_TVLockSetting, 0xD112) \
  X(P, Nikon, Nikon_AVLockSetting, 0xD113) \
  X(P, Nikon, Nikon_IlluminationSetting, 0xD114) \
  X(P, Nikon, Nikon_ExternalSpeedLightExist, 0xD120) \
  X(P, Nikon, Nikon_ExternalSpeedLightStatus, 0xD121) \
  X(P, Nikon, Nikon_ExternalSpeedLightSort, 0xD122) \
  X(P, Nikon, Nikon_FlashCompensation, 0xD124) \
  X(P, Nikon, Nikon_NewExternalSpeedLightMode, 0xD125) \
  X(P, Nikon, Nikon_InternalFlashCompensation, 0xD126) \
  X(P, Nikon, Nikon_ExternalSpeedLightMultiFlashMode, 0xD12D) \
  X(P, Nikon, Nikon_HDRMode, 0xD130) \
  X(P, Nikon, Nikon_HDREv, 0xD131) \
  X(P, Nikon, Nikon_HDRSmoothing, 0xD132) \
  X(P, Nikon, Nikon_ImageSetting, 0xD140) \
  X(P, Nikon, Nikon_WbTuneAutoType, 0xD141) \
  X(P, Nikon, Nikon_SaturationSetting, 0xD142) \
  X(P, Nikon, Nikon_Slot2ImageSaveMode, 0xD148) \
  X(P, Nikon, Nikon_RawCompressionBitMode, 0xD149) \
  X(P, Nikon, Nikon_ActiveDLighting, 0xD14E) \
  X(P, Nikon, Nikon_WbTuneFluorescentType, 0xD14F) \
  X(P, Nikon, Nikon_WbTuneColorTemp, 0xD150) \
  X(P, Nikon, Nikon_WbTunePreset0, 0xD151) \
  X(P, Nikon, Nikon_WbTunePreset1, 0xD152) \
  X(P, Nikon, Nikon_WbTunePreset2, 0xD153) \
  X(P, Nikon, Nikon_WbTunePreset3, 0xD154) \
  X(P, Nikon, Nikon_WbTunePreset4, 0xD155) \
  X(P, Nikon, Nikon_PrimarySlot, 0xD156) \
  X(P, Nikon, Nikon_WbTunePresetProtect1, 0xD158) \
  X(P, Nikon, Nikon_WbTunePresetProtect2, 0xD159) \
  X(P, Nikon, Nikon_WbTunePresetProtect3, 0xD15A) \
  X(P, Nikon, Nikon_ActiveFolder, 0xD15B) \
  X(P, Nikon, Nikon_WbTunePresetProtect4, 0xD15C) \
  X(P, Nikon, Nikon_WhiteBalanceReset, 0xD15D) \
  X(P, Nikon, Nikon_Beep, 0xD160) \
  X(P, Nikon, Nikon_AFModeSelect, 0xD161) \
  X(P, Nikon, Nikon_BeepVolume, 0xD162) \
  X(P, Nikon, Nikon_AFSubLight, 0xD163) \
  X(P, Nikon, Nikon_ISOAutoShutterTime, 0xD164) \
  X(P, Nikon, Nikon_FocusAreaLED, 0xD166) \
  X(P, Nikon, Nikon_InternalFlashMode, 0xD167) \
  X(P, Nikon, Nikon_RecommendFlashDisp, 0xD169) \
  X(P, Nikon, Nikon_ISOAutoSetting, 0xD16A) \
  X(P, Nikon, Nikon_RemoteControlDelay, 0xD16B) \
  X(P, Nikon, Nikon_GridDisplay, 0xD16C) \
  X(P, Nikon, Nikon_InternalFlashManual, 0xD16D) \
  X(P, Nikon, Nikon_DateCounterSelect, 0xD171) \
  X(P, Nikon, Nikon_DateCountData, 0xD172) \
  X(P, Nikon, Nikon_DateCountDisplaySetting, 0xD173) \
  X(P, Nikon, Nikon_RangeFinderSetting, 0xD174) \
  X(P, Nikon, Nikon_LimitedAFAreaMode, 0xD176) \
  X(P, Nikon, Nikon_AFModeRestrictions, 0xD177) \
  X(P, Nikon, Nikon_FinderWarningDisplay, 0xD181) \
  X(P, Nikon, Nikon_CellKindSetting, 0xD182) \
  X(P, Nikon, Nikon_ISOAutoHighLimit, 0xD183) \
  X(P, Nikon, Nikon_InformationScreenDisplaySetting, 0xD187) \
  X(P, Nikon, Nikon_PreviewButton, 0xD189) \
  X(P, Nikon, Nikon_IndicatorDisplay, 0xD18D) \
  X(P, Nikon, Nikon_CellKindPrioritylevel, 0xD18E) \
  X(P, Nikon, Nikon_MovieReleaseButton, 0xD197) \
  X(P, Nikon, Nikon_LiveViewStatus, 0xD1A2) \
  X(P, Nikon, Nikon_LiveViewImageZoomRatio, 0xD1A3) \
  X(P, Nikon, Nikon_LiveViewProhibitionCondition, 0xD1A4) \
  X(P, Nikon, Nikon_LiveViewExposurePreview, 0xD1A5) \
  X(P, Nikon, Nikon_LiveViewSelector, 0xD1A6) \
  X(P, Nikon, Nikon_LiveViewWhiteBalance, 0xD1A7) \
  X(P, Nikon, Nikon_MovieShutterSpeed, 0xD1A8) \
  X(P, Nikon, Nikon_MovieFnumber, 0xD1A9) \
  X(P, Nikon, Nikon_MovieExposureIndex, 0xD1AA) \
  X(P, Nikon, Nikon_MovieExposureBiasCompensation, 0xD1AB) \
  X(P, Nikon, Nikon_LiveViewImageSize, 0xD1AC) \
  X(P, Nikon, Nikon_MovieExposureMeteringMode, 0xD1AF) \
  X(P, Nikon, Nikon_ExposureDisplayStatus, 0xD1B0) \
  X(P, Nikon, Nikon_ExposureIndicateStatus, 0xD1B1) \
  X(P, Nikon, Nikon_InfoDisplayErrorStatus, 0xD1B2) \
  X(P, Nikon, Nikon_ExposureIndicateLightup, 0xD1B3) \
  X(P, Nikon, Nikon_ContinuousShootingCount, 0xD1B4) \
  X(P, Nikon, Nikon_AutoSceneModeStatus, 0xD1B5) \
  X(P, Nikon, Nikon_CameraLiveViewStatus, 0xD1B8) \
  X(P, Nikon, Nikon_LiveViewImageStatus, 0xD1BB) \
  X(P, Nikon, Nikon_LiveViewZoomArea, 0xD1BD) \
  X(P, Nikon, Nikon_InternalFlashPopup, 0xD1C0) \
  X(P, Nikon, Nikon_InternalFlashStatus, 0xD1C1) \
  X(P, Nikon, Nikon_InternalFlashManualRPTIntense, 0xD1D0) \
  X(P, Nikon, Nikon_InternalFlashManualRPTCount, 0xD1D1) \
  X(P, Nikon, Nikon_InternalFlashManualRPTInterval, 0xD1D2) \
  X(P, Nikon, Nikon_InternalFlashCommanderChannel, 0xD1D3) \
  X(P, Nikon, Nikon_InternalFlashCommanderSelfMode, 0xD1D4) \
  X(P, Nikon, Nikon_InternalFlashCommanderSelfComp, 0xD1D5) \
  X(P, Nikon, Nikon_InternalFlashCommanderSelfIntense, 0xD1D6) \
  X(P, Nikon, Nikon_InternalFlashCommanderGroupAMode, 0xD1D7) \
  X(P, Nikon, Nikon_InternalFlashCommanderGroupAComp, 0xD1D8) \
  X(P, Nikon, Nikon_InternalFlashCommanderGroupAIntense, 0xD1D9) \
  X(P, Nikon, Nikon_InternalFlashCommanderGroupBMode, 0xD1DA) \
  X(P, Nikon, Nikon_InternalFlashCommanderGroupBComp, 0xD1DB) \
  X(P, Nikon, Nikon_InternalFlashCommanderGroupBIntense, 0xD1DC) \
  X(P, Nikon, Nikon_ApplicationMode, 0xD1F0) \
  X(P, Nikon, Nikon_ExposureRemaining, 0xD1F1) \
  X(P, Nikon, Nikon_ActiveSlot, 0xD1F2) \
  X(P, Nikon, Nikon_ISOAutoShutterTimeCorrectionValue, 0xD1F4) \
  X(P, Nikon, Nikon_ActivePicCtrlItem, 0xD200) \
  X(P, Nikon, Nikon_ChangePicCtrlItem, 0xD201) \
  X(P, Nikon, Nikon_ElectronicFrontCurtainShutter, 0xD20D) \
  X(P, Nikon, Nikon_ExposureBaseCompHighlight, 0xD239) \
  X(P, Nikon, Nikon_UseDeviceStageFlag, 0xD303) \
  X(P, SonyAlpha, SonyAlpha_ImageSize, 0xD203) \
  X(P, SonyAlpha, SonyAlpha_ShutterSpeed, 0xD20D) \
  X(P, SonyAlpha, SonyAlpha_BatteryIndicator, 0xD20E) \
  X(P, SonyAlpha, SonyAlpha_ColourTemperature, 0xD20F) \
  X(P, SonyAlpha, SonyAlpha_FocusResult, 0xD213) \
  X(P, SonyAlpha, SonyAlpha_PendingTransfers, 0xD215) \
  X(P, SonyAlpha, SonyAlpha_BatteryLevel, 0xD218) \
  X(P, SonyAlpha, SonyAlpha_ExposureStatus, 0xD21D) \
  X(P, SonyAlpha, SonyAlpha_ISO, 0xD21E) \
  X(P, SonyAlpha, SonyAlpha_StorageMode, 0xD222) \
  X(P, SonyAlpha, SonyAlpha_PXShootStatus, 0xD239) \
  X(P, SonyAlpha, SonyAlpha_PXPhotos, 0xD23A) \
  X(P, SonyAlpha, SonyAlpha_PXShootingInterval, 0xD23B) \
  X(P, SonyAlpha, SonyAlpha_JPEGQuality, 0xD252) \
  X(P, SonyAlpha, SonyAlpha_FileFormat, 0xD253) \
  X(P, SonyAlpha, SonyAlpha_LiveviewZoom, 0xD254) \
  X(P, SonyAlpha, SonyAlpha_ZoomScale, 0xD25C) \
  X(P, SonyAlpha, SonyAlpha_ZoomInfo, 0xD25D) \
  X(P, SonyAlpha, SonyAlpha_LiveviewQuality, 0xD26A) \
  X(P, SonyUMC, SonyUMC_MovieRecording, 0xD60F) \
  X(P, SonyUMC, SonyUMC_ZoomControlWideOneShot, 0xD613) \
  X(P, SonyUMC, SonyUMC_ZoomControlTeleOneShot, 0xD614) \
  X(P, SonyUMC, SonyUMC_S2Button, 0xD617) \
  X(P, SonyUMC, SonyUMC_S1Button, 0xD61D) \
  X(P, SonyUMC, SonyUMC_IntervalStillRecording, 0xD630) \
  X(P, SonyUMC, SonyUMC_IntervalTime, 0xD631) \
  X(P, SonyUMC, SonyUMC_IntervalStillRecordingState, 0xD632) \
  X(P, SonyUMC, SonyUMC_CaptureCount, 0xD633) \
  X(P, SonyUMC, SonyUMC_PowerOff, 0xD637) \
  X(P, SonyUMC, SonyUMC_ZoomMagnificationInfo, 0xD63A) \
  X(P, SonyUMC, SonyUMC_ZoomControlTele, 0xD63C) \
  X(P, SonyUMC, SonyUMC_ZoomControlWide, 0xD63E) \
  X(P, SonyUMC, SonyUMC_FocusNearOneShot, 0xD6A1) \
  X(P, SonyUMC, SonyUMC_FocusFarOneShot, 0xD6A2) \
  X(P, SonyUMC, SonyUMC_FocusNearContinuous, 0xD6A3) \
  X(P, SonyUMC, SonyUMC_FocusFarContinuous, 0xD6A4) \
  X(P, SonyUMC, SonyUMC_LiveviewResolution, 0xD6AA) \
  X(P, SonyUMC, SonyUMC_DriveMode, 0xD6B0) \
  X(P, SonyUMC, SonyUMC_DateTime, 0xD6B1) \
  X(P, SonyUMC, SonyUMC_AspectRatio, 0xD6B3) \
  X(P, SonyUMC, SonyUMC_ImageSize, 0xD6B7) \
  X(P, SonyUMC, SonyUMC_WhiteBalance, 0xD6B8) \
  X(P, SonyUMC, SonyUMC_CompressionSetting, 0xD6B9) \
  X(P, SonyUMC, SonyUMC_ErrorInfo, 0xD6BA) \
  X(P, SonyUMC, SonyUMC_StorageInfo, 0xD6BB) \
  X(P, SonyUMC, SonyUMC_MovieQuality, 0xD6BC) \
  X(P, SonyUMC, SonyUMC_MovieFormat, 0xD6BD) \
  X(P, SonyUMC, SonyUMC_ZoomInfo, 0xD6BF) \
  X(P, SonyUMC, SonyUMC_ExposureCompensation, 0xD6C3) \
  X(P, SonyUMC, SonyUMC_FNumber, 0xD6C5) \
  X(P, SonyUMC, SonyUMC_ShootingFileInfo, 0xD6C6) \
  X(P, SonyUMC, SonyUMC_ZoomMode, 0xD6C9) \
  X(P, SonyUMC, SonyUMC_FocusMode, 0xD6CB) \
  X(P, SonyUMC, SonyUMC_ExposureMode, 0xD6CC) \
  X(P, SonyUMC, SonyUMC_MovieRecordingState, 0xD6CD) \
  X(P, SonyUMC, SonyUMC_SaveMedia, 0xD6CF) \
  X(P, SonyUMC, SonyUMC_StillSteadyMode, 0xD6D0) \
  X(P, SonyUMC, SonyUMC_MovieSteadyMode, 0xD6D1) \
  X(P, SonyUMC, SonyUMC_LiveviewStatus, 0xD6DE) \
  X(P, SonyUMC, SonyUMC_OperatingMode, 0xD6E2) \
  X(P, SonyUMC, SonyUMC_BatteryRemaining, 0xD6E7) \
  X(P, SonyUMC, SonyUMC_ShutterSpeed, 0xD6EA) \
  X(P, SonyUMC, SonyUMC_FocusIndicator, 0xD6EC) \
  X(P, SonyUMC, SonyUMC_ColourTemperature, 0xD6F0) \
  X(P, SonyUMC, SonyUMC_BatteryLevelIndicator, 0xD6F1) \
  X(P, SonyUMC, SonyUMC_ISO, 0xD6F2)
// clang-format on
TL_MTPCODES_DECLARE(mtpproperty, MTPPROPERTY, TL_MTPPROPERTY_LIST, 0)

// ---- [SECTION] Property dialects and texts ------------------------------------------------------

// The protocol itself when the code is one of its vendor rows, else Standard:
// the dialect that names the property.
mtpprotocol_t mtpproperty_to_protocol(mtpprotocol_t protocol, mtpproperty_t code);

// The display text of a property value, for the value lists, the camera
// controls and the log; the vendor text hooks fall back to it. Sets text.
void mtpproperty_compute_str(mtpprotocol_t protocol, mtpproperty_t code, const mtpdatavalue_t& value, string_t& text);

// ---- [SECTION] Makers ---------------------------------------------------------------------------

// Makers. From-text: the first name, in table order, contained in the text
// ignoring ASCII case.
// clang-format off
#define TL_MTPMANUFACTURER_LIST(X, P) \
  X(P, Canon, 0) X(P, Fujifilm, 1) X(P, Nikon, 2) X(P, Ricoh, 3) X(P, Sony, 4) X(P, Unknown, 5)
// clang-format on
TL_ENUM_DECLARE(mtpmanufacturer, MTPMANUFACTURER, TL_MTPMANUFACTURER_LIST)

// ---- [SECTION] Models ---------------------------------------------------------------------------

// Models, X(P, maker, identifier, value, name), each maker's models together.
// clang-format off
#define TL_MTPMODEL_LIST(X, P) \
  X(P, Canon, Canon_1D_MarkIII, 0, "1D MarkIII") \
  X(P, Canon, Canon_1Ds_MarkIII, 1, "1Ds MarkIII") \
  X(P, Canon, Canon_1D_MarkIV, 2, "1D MarkIV") \
  X(P, Canon, Canon_1D_C, 3, "1D C") \
  X(P, Canon, Canon_1D_X, 4, "1D X") \
  X(P, Canon, Canon_1D_X_MarkII, 5, "1D X MarkII") \
  X(P, Canon, Canon_5D, 6, "5D") \
  X(P, Canon, Canon_5D_MarkII, 7, "5D MarkII") \
  X(P, Canon, Canon_5D_MarkIII, 8, "5D MarkIII") \
  X(P, Canon, Canon_5D_MarkIV, 9, "5D MarkIV") \
  X(P, Canon, Canon_5DS, 10, "5DS") \
  X(P, Canon, Canon_5DS_R, 11, "5DS R") \
  X(P, Canon, Canon_6D, 12, "6D") \
  X(P, Canon, Canon_6D_MarkII, 13, "6D MarkII") \
  X(P, Canon, Canon_7D, 14, "7D") \
  X(P, Canon, Canon_7D_MarkII, 15, "7D MarkII") \
  X(P, Canon, Canon_40D, 16, "40D") \
  X(P, Canon, Canon_50D, 17, "50D") \
  X(P, Canon, Canon_60D, 18, "60D") \
  X(P, Canon, Canon_60Da, 19, "60Da") \
  X(P, Canon, Canon_70D, 20, "70D") \
  X(P, Canon, Canon_77D, 21, "77D") \
  X(P, Canon, Canon_80D, 22, "80D") \
  X(P, Canon, Canon_90D, 23, "90D") \
  X(P, Canon, Canon_100D, 24, "100D") \
  X(P, Canon, Canon_200D, 25, "200D") \
  X(P, Canon, Canon_250D, 26, "250D") \
  X(P, Canon, Canon_350D, 27, "350D") \
  X(P, Canon, Canon_400D, 28, "400D") \
  X(P, Canon, Canon_450D, 29, "450D") \
  X(P, Canon, Canon_500D, 30, "500D") \
  X(P, Canon, Canon_550D, 31, "550D") \
  X(P, Canon, Canon_600D, 32, "600D") \
  X(P, Canon, Canon_650D, 33, "650D") \
  X(P, Canon, Canon_700D, 34, "700D") \
  X(P, Canon, Canon_750D, 35, "750D") \
  X(P, Canon, Canon_760D, 36, "760D") \
  X(P, Canon, Canon_800D, 37, "800D") \
  X(P, Canon, Canon_850D, 38, "850D") \
  X(P, Canon, Canon_1000D, 39, "1000D") \
  X(P, Canon, Canon_1100D, 40, "1100D") \
  X(P, Canon, Canon_1200D, 41, "1200D") \
  X(P, Canon, Canon_1300D, 42, "1300D") \
  X(P, Canon, Canon_2000D, 43, "2000D") \
  X(P, Canon, Canon_4000D, 44, "4000D") \
  X(P, Canon, Canon_M6_MarkII, 45, "M6 MarkII") \
  X(P, Canon, Canon_R, 46, "R") \
  X(P, Canon, Canon_R3, 47, "R3") \
  X(P, Canon, Canon_R5, 48, "R5") \
  X(P, Canon, Canon_R6, 49, "R6") \
  X(P, Canon, Canon_R7, 50, "R7") \
  X(P, Canon, Canon_R10, 51, "R10") \
  X(P, Canon, Canon_Ra, 52, "Ra") \
  X(P, Canon, Canon_RP, 53, "RP") \
  X(P, Fujifilm, Fujifilm_X_T2, 54, "X-T2") \
  X(P, Nikon, Nikon_D3, 55, "D3") \
  X(P, Nikon, Nikon_D3s, 56, "D3s") \
  X(P, Nikon, Nikon_D3x, 57, "D3x") \
  X(P, Nikon, Nikon_D4, 58, "D4") \
  X(P, Nikon, Nikon_D4s, 59, "D4s") \
  X(P, Nikon, Nikon_D5, 60, "D5") \
  X(P, Nikon, Nikon_D6, 61, "D6") \
  X(P, Nikon, Nikon_D40, 62, "D40") \
  X(P, Nikon, Nikon_D60, 63, "D60") \
  X(P, Nikon, Nikon_D80, 64, "D80") \
  X(P, Nikon, Nikon_D90, 65, "D90") \
  X(P, Nikon, Nikon_D200, 66, "D200") \
  X(P, Nikon, Nikon_D300, 67, "D300") \
  X(P, Nikon, Nikon_D300s, 68, "D300s") \
  X(P, Nikon, Nikon_D500, 69, "D500") \
  X(P, Nikon, Nikon_D600, 70, "D600") \
  X(P, Nikon, Nikon_D610, 71, "D610") \
  X(P, Nikon, Nikon_D700, 72, "D700") \
  X(P, Nikon, Nikon_D750, 73, "D750") \
  X(P, Nikon, Nikon_D780, 74, "D780") \
  X(P, Nikon, Nikon_D800, 75, "D800") \
  X(P, Nikon, Nikon_D800E, 76, "D800E") \
  X(P, Nikon, Nikon_D810, 77, "D810") \
  X(P, Nikon, Nikon_D810A, 78, "D810A") \
  X(P, Nikon, Nikon_D850, 79, "D850") \
  X(P, Nikon, Nikon_D3000, 80, "D3000") \
  X(P, Nikon, Nikon_D3100, 81, "D3100") \
  X(P, Nikon, Nikon_D3200, 82, "D3200") \
  X(P, Nikon, Nikon_D3300, 83, "D3300") \
  X(P, Nikon, Nikon_D3400, 84, "D3400") \
  X(P, Nikon, Nikon_D3500, 85, "D3500") \
  X(P, Nikon, Nikon_D5000, 86, "D5000") \
  X(P, Nikon, Nikon_D5100, 87, "D5100") \
  X(P, Nikon, Nikon_D5200, 88, "D5200") \
  X(P, Nikon, Nikon_D5300, 89, "D5300") \
  X(P, Nikon, Nikon_D5500, 90, "D5500") \
  X(P, Nikon, Nikon_D5600, 91, "D5600") \
  X(P, Nikon, Nikon_D7000, 92, "D7000") \
  X(P, Nikon, Nikon_D7100, 93, "D7100") \
  X(P, Nikon, Nikon_D7200, 94, "D7200") \
  X(P, Nikon, Nikon_D7500, 95, "D7500") \
  X(P, Nikon, Nikon_Df, 96, "Df") \
  X(P, Nikon, Nikon_S2800, 97, "S2800") \
  X(P, Nikon, Nikon_S3600, 98, "S3600") \
  X(P, Nikon, Nikon_S6700, 99, "S6700") \
  X(P, Nikon, Nikon_S9100, 100, "S9100") \
  X(P, Nikon, Nikon_Z_5, 101, "Z 5") \
  X(P, Nikon, Nikon_Z_6, 102, "Z 6") \
  X(P, Nikon, Nikon_Z_6_II, 103, "Z 6 II") \
  X(P, Nikon, Nikon_Z_7, 104, "Z 7") \
  X(P, Nikon, Nikon_Z_7_II, 105, "Z 7 II") \
  X(P, Nikon, Nikon_Z_9, 106, "Z 9") \
  X(P, Nikon, Nikon_Z_50, 107, "Z 50") \
  X(P, Ricoh, Ricoh_Theta_S, 108, "Theta S") \
  X(P, Sony, Sony_a6000, 109, "a6000") \
  X(P, Sony, Sony_a6100, 110, "a6100") \
  X(P, Sony, Sony_a6300, 111, "a6300") \
  X(P, Sony, Sony_a6400, 112, "a6400") \
  X(P, Sony, Sony_a6500, 113, "a6500") \
  X(P, Sony, Sony_a6600, 114, "a6600") \
  X(P, Sony, Sony_a1, 115, "a1") \
  X(P, Sony, Sony_a7, 116, "a7") \
  X(P, Sony, Sony_a7_II, 117, "a7 II") \
  X(P, Sony, Sony_a7_III, 118, "a7 III") \
  X(P, Sony, Sony_a7_IV, 119, "a7 IV") \
  X(P, Sony, Sony_a7C, 120, "a7C") \
  X(P, Sony, Sony_a7R, 121, "a7R") \
  X(P, Sony, Sony_a7R_II, 122, "a7R II") \
  X(P, Sony, Sony_a7R_III, 123, "a7R III") \
  X(P, Sony, Sony_a7R_IV, 124, "a7R IV") \
  X(P, Sony, Sony_a7S, 125, "a7S") \
  X(P, Sony, Sony_a7S_II, 126, "a7S II") \
  X(P, Sony, Sony_a7S_III, 127, "a7S III") \
  X(P, Sony, Sony_a9, 128, "a9") \
  X(P, Sony, Sony_UMC_R10C, 129, "UMC-R10C") \
  X(P, Sony, Sony_ZV_E10, 130, "ZV-E10") \
  X(P, Unknown, Unknown, 131, "Unknown")
// clang-format on

#define TL_MTPMODEL_VALUE_(P, maker, ident, value, text) P##_##ident = value,
enum mtpmodel_t : int { TL_MTPMODEL_LIST(TL_MTPMODEL_VALUE_, MTPMODEL) };
// The model declarations from here on are written out by hand, where the makers get theirs from
// TL_ENUM_DECLARE: a model row carries five arguments (list prefix, maker, identifier, value,
// name) against the three of a maker row. The name has to be separate from the identifier because
// it can hold characters no identifier may, such as the space in "5D MarkIII" or the hyphen in
// "X-T2". This is only a declaration, so exactly one source file has to define the object.
extern const enumdesc_t mtpmodel_desc;
// One entry for each enumerator: Unknown is 131, so the array has 132 entries and the valid
// indices are 0 to 131, with MTPMODEL_Canon_5D_MarkIII at 8 and MTPMODEL_Sony_ZV_E10 at 130. The
// size follows Unknown alone, so Unknown has to keep the highest value and the values have to run
// without gaps. A model added at the end of the Sony rows takes 131 and moves Unknown to 132; one
// added further up shifts every value after it, which matters wherever a model is kept as a
// number.
extern const string_t mtpmodel_map[MTPMODEL_Unknown + 1];
// The name comes back without its maker, "5D MarkIII" and not "Canon 5D MarkIII", so text meant
// for display needs the maker added separately. For the same reason, turning a name back into a
// model with mtpmodel_from_str takes the maker as well as the text. The result is a reference, so
// a caller that wants to alter the text must copy it first.
const string_t& mtpmodel_to_str(mtpmodel_t model);
// The first of the maker's models, longer names before the shorter names they
// contain, whose name is contained in the text ignoring ASCII case, as a run of
// whole tokens (split at " -_,.\t"): "Canon PowerShot" holds no model "R".
// Unknown when none is and for the maker Unknown.
mtpmodel_t mtpmodel_from_str(mtpmanufacturer_t maker, const string_t& text);
// The same search for a plain C string, so a literal can be passed as it is. With the maker Canon,
// "EOS 5D MarkIII" splits into EOS, 5D and MarkIII. Both "5D" (6) and "5D MarkIII" (8) are runs of
// whole tokens in it, and the longer name has to be tried first to get 8; going by the values
// alone, 5D would come up first and hide the MarkIII. The maker limits the candidates, so it must
// be determined before the model: the same text with the maker Nikon cannot give a Canon model.
mtpmodel_t mtpmodel_from_str(mtpmanufacturer_t maker, const char* text);
// The enumeration has int as its fixed underlying type, so a cast from any int is well defined and
// can leave a number that no row of the list names. A model made from a stored or received number
// therefore needs a check before it is used as an index: 500, for example, lies far past the last
// entry of mtpmodel_map, which is 131. Values obtained from the enumerators themselves are in
// range by construction.
bool mtpmodel_is_valid(mtpmodel_t model);

}  // namespace tl
