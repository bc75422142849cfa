// result.h - the framework's result codes by name, their message tables, and the translation of
// Windows error numbers into result codes.
//
// A code's facility is its bits 16 to 30, so a success and a failure of one facility share a
// table. Facility 1 holds the platform codes, every other facility is looked up in the general
// table here; the program's facilities (0x641 to 0x644) and their texts are in
// oru/program_result_codes.h. Every text is a static literal: no lookup allocates, none fails,
// and any thread may call them at once. The string-returning GetResultCodeMessage is declared in
// oru/result_message.h.

#pragma once

#include <cstdint>

#include "oru/result_code.h"

namespace oru {

// Facilities.
inline constexpr uint32_t kFacilityGeneral = 0;
inline constexpr uint32_t kFacilityPlatform = 1;
inline constexpr uint32_t kFacilityTaskManager = 0x641;
inline constexpr uint32_t kFacilityTaskScheduler = 0x642;
inline constexpr uint32_t kFacilitySettingsManager = 0x643;
inline constexpr uint32_t kFacilityServiceManager = 0x644;

constexpr uint32_t Facility(ResultCode code) noexcept {
  return (static_cast<uint32_t>(code) >> 16) & 0x7fff;
}

// General codes (facility 0).
inline constexpr ResultCode kResultNoError = 0;
inline constexpr ResultCode kResultFalse = 1;
inline constexpr ResultCode kResultInterfaceNotSupported = Code(0x80000001);
inline constexpr ResultCode kResultUnexpected = Code(0x80000040);
inline constexpr ResultCode kResultOutOfMemory = Code(0x80000041);
inline constexpr ResultCode kResultNotSupported = Code(0x80000042);
inline constexpr ResultCode kResultNotImplemented = Code(0x80000043);
inline constexpr ResultCode kResultBufferTooSmall = Code(0x80000044);
inline constexpr ResultCode kResultAccessDenied = Code(0x80000045);
inline constexpr ResultCode kResultInvalidArgument = Code(0x80000046);
inline constexpr ResultCode kResultNotMatched = Code(0x8000004a);
inline constexpr ResultCode kResultUnspecifiedError = Code(0x8000004b);
inline constexpr ResultCode kResultNotFound = Code(0x8000004c);
inline constexpr ResultCode kResultFound = Code(0x8000004d);
inline constexpr ResultCode kResultLocked = Code(0x8000004f);
inline constexpr ResultCode kResultNotLocked = Code(0x80000050);
inline constexpr ResultCode kResultOperationCancelled = Code(0x80000051);
inline constexpr ResultCode kResultMethodNotFound = Code(0x80000057);
inline constexpr ResultCode kResultStackIsEmpty = Code(0x80000058);
inline constexpr ResultCode kResultMediaError = Code(0x80000059);
inline constexpr ResultCode kResultInvalidSignature = Code(0x8000005a);
inline constexpr ResultCode kResultInvalidVersion = Code(0x8000005b);
inline constexpr ResultCode kResultInvalidSize = Code(0x8000005c);
inline constexpr ResultCode kResultInvalidType = Code(0x8000005d);
inline constexpr ResultCode kResultInvalidIndex = Code(0x8000005e);
inline constexpr ResultCode kResultOutOfSpace = Code(0x80000062);
inline constexpr ResultCode kResultNotReady = Code(0x80000063);
inline constexpr ResultCode kResultLessThan = Code(0x80000064);
inline constexpr ResultCode kResultMoreThan = Code(0x80000065);
inline constexpr ResultCode kResultProhibited = Code(0x80000066);
inline constexpr ResultCode kResultAlreadyDone = Code(0x80000067);
inline constexpr ResultCode kResultNeedReboot = Code(0x80000068);
inline constexpr ResultCode kResultBasesCorrupted = Code(0x80000069);
inline constexpr ResultCode kResultInvalidState = Code(0x8000006a);
inline constexpr ResultCode kResultNotInitialized = Code(0x8000006b);
inline constexpr ResultCode kResultInsufficientResources = Code(0x8000006c);
inline constexpr ResultCode kResultPropertyNotFound = Code(0x80000180);
inline constexpr ResultCode kResultOperationTimeout = Code(0x80000221);

// Codes of the exception conversion; they have no text ("Unknown result code").
inline constexpr ResultCode kResultUnknownException = Code(0x80000072);
inline constexpr ResultCode kResultRequireViolation = Code(0x80000073);
inline constexpr ResultCode kResultInvariantViolation = Code(0x80000074);
inline constexpr ResultCode kResultEnsureViolation = Code(0x80000075);

// Platform codes (facility 1).
inline constexpr ResultCode kResultUnspecifiedPlatformError = Code(0x80010100);
inline constexpr ResultCode kResultInvalidHandle = Code(0x80010101);
inline constexpr ResultCode kResultFileNotFound = Code(0x80010102);
inline constexpr ResultCode kResultPathNotFound = Code(0x80010103);
inline constexpr ResultCode kResultSharingViolation = Code(0x80010104);
inline constexpr ResultCode kResultAlreadyExists = Code(0x80010105);
inline constexpr ResultCode kResultWaitAbandoned = Code(0x80010106);
inline constexpr ResultCode kResultSymbolNotFound = Code(0x80010107);
inline constexpr ResultCode kResultSxsIsIncorrect = Code(0x80010108);
inline constexpr ResultCode kResultInvalidPathName = Code(0x80010109);
// Outside the platform table: prints "Unknown platform result code".
inline constexpr ResultCode kResultBadImpersonationLevel = Code(0x80010110);

// The static UTF-16 text of a code in the general table; "Unknown result code" for any other.
const char16_t* GetGeneralResultCodeMessage(ResultCode code) noexcept;
// The static UTF-16 text of a code in the platform table; "Unknown platform result code" for
// any other.
const char16_t* GetPlatformResultCodeMessage(ResultCode code) noexcept;
// The framework's choice of text: the platform table for facility 1, the general table for
// every other facility. GetResultCodeMessage returns this text as a string.
const char16_t* GetResultCodeMessageText(ResultCode code) noexcept;

// The result code for a Windows error number (a last error, or a function's error result).
// Numbers without an entry give kResultUnspecifiedPlatformError.
ResultCode ResultFromWin32Error(uint32_t error) noexcept;

}  // namespace oru
