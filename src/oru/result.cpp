// result.cpp - the general and platform message tables and the Windows error mapping.

#include "oru/result.h"

namespace oru {

// Turns result codes into fixed texts and Windows error numbers into result codes.
// GetResultCodeMessageText chooses between the general and the platform table by the code's
// facility, and ResultFromWin32Error yields codes from both tables. The texts are static literals,
// so nothing is allocated or freed and a caller may keep the pointer. The lookups share no state
// and need no order of calls.
const char16_t* GetGeneralResultCodeMessage(ResultCode code) noexcept {
  switch (code) {
    case kResultNoError:
      return u"No error";
    case kResultFalse:
      return u"False";
    case kResultInterfaceNotSupported:
      return u"Interface not supported";
    case kResultUnexpected:
      return u"Unexpected";
    case kResultOutOfMemory:
      return u"Out of memory";
    case kResultNotSupported:
      return u"Not supported";
    case kResultNotImplemented:
      return u"Not implemented";
    case kResultBufferTooSmall:
      return u"Buffer too small";
    case kResultAccessDenied:
      return u"Access denied";
    case kResultInvalidArgument:
      return u"Invalid argument";
    case kResultNotMatched:
      return u"Not matched";
    case kResultUnspecifiedError:
      return u"Unspecified error";
    case kResultNotFound:
      return u"Not found";
    case kResultFound:
      return u"Found";
    case kResultLocked:
      return u"Locked";
    case kResultNotLocked:
      return u"Not locked";
    case kResultOperationCancelled:
      return u"Operation cancelled";
    case kResultMethodNotFound:
      return u"Method not found";
    case kResultStackIsEmpty:
      return u"Stack is empty";
    case kResultMediaError:
      return u"Media error";
    case kResultInvalidSignature:
      return u"Invalid signature";
    case kResultInvalidVersion:
      return u"Invalid version";
    case kResultInvalidSize:
      return u"Invalid size";
    case kResultInvalidType:
      return u"Invalid type";
    case kResultInvalidIndex:
      return u"Invalid index";
    case kResultOutOfSpace:
      return u"Out of space";
    case kResultNotReady:
      return u"Not ready";
    case kResultLessThan:
      return u"Less than";
    case kResultMoreThan:
      return u"More than";
    case kResultProhibited:
      return u"Prohibited";
    case kResultAlreadyDone:
      return u"Already done";
    case kResultNeedReboot:
      return u"Need reboot";
    case kResultBasesCorrupted:
      return u"Bases corrupted";
    case kResultInvalidState:
      return u"Invalid state";
    case kResultNotInitialized:
      return u"Not initialized";
    case kResultInsufficientResources:
      return u"Insufficient resources";
    case kResultPropertyNotFound:
      return u"Property not found";
    case kResultOperationTimeout:
      return u"Operation timeout";
    // Codes of facilities other than the platform's also arrive here through
    // GetResultCodeMessageText, so the answer is a text and not null.
    default:
      return u"Unknown result code";
  }
}

// Expects a code of the platform facility; a general code such as kResultAccessDenied gets the
// unknown text here.
const char16_t* GetPlatformResultCodeMessage(ResultCode code) noexcept {
  switch (code) {
    case kResultUnspecifiedPlatformError:
      return u"Unspecified platform error";
    case kResultInvalidHandle:
      return u"Invalid handle";
    case kResultFileNotFound:
      return u"File not found";
    case kResultPathNotFound:
      return u"Path not found";
    case kResultSharingViolation:
      return u"Sharing violation";
    case kResultAlreadyExists:
      return u"Already exists";
    case kResultWaitAbandoned:
      return u"Wait abandoned";
    case kResultSymbolNotFound:
      return u"Symbol not found";
    case kResultSxsIsIncorrect:
      return u"Sxs is incorrect";
    case kResultInvalidPathName:
      return u"Invalid path name";
    default:
      return u"Unknown platform result code";
  }
}

// Only the platform facility has a table of its own here, so a code of another facility is looked
// up among the general ones. The result is not null for either table.
const char16_t* GetResultCodeMessageText(ResultCode code) noexcept {
  if (Facility(code) == kFacilityPlatform) return GetPlatformResultCodeMessage(code);
  return GetGeneralResultCodeMessage(code);
}

// Several Windows errors share one result code, so the original number cannot be recovered from
// the result. Code that must tell such errors apart has to test the number before mapping it, as
// FileFinder::Next does for the end of a listing.
ResultCode ResultFromWin32Error(uint32_t error) noexcept {
  switch (error) {
    case 0:
      // MovePointer and GetSize depend on this case: for them a last error of 0 means that
      // 0xFFFFFFFF was a real value.
      return kResultNoError;  // ERROR_SUCCESS
    case 1:                   // ERROR_INVALID_FUNCTION
    case 50:
      return kResultNotSupported;  // ERROR_NOT_SUPPORTED
    case 2:
      // A missing file or folder gets a platform code, distinct from the general kResultNotFound
      // that 1168 maps to.
      return kResultFileNotFound;  // ERROR_FILE_NOT_FOUND
    case 3:
      return kResultPathNotFound;  // ERROR_PATH_NOT_FOUND
    case 5:
      return kResultAccessDenied;  // ERROR_ACCESS_DENIED
    case 6:
      return kResultInvalidHandle;  // ERROR_INVALID_HANDLE
    case 8:
      return kResultOutOfMemory;  // ERROR_NOT_ENOUGH_MEMORY
    case 24:
      return kResultInvalidSize;  // ERROR_BAD_LENGTH
    case 31:
      // This is the general unspecified error, not the platform one that unlisted numbers get.
      return kResultUnspecifiedError;  // ERROR_GEN_FAILURE
    case 32:                           // ERROR_SHARING_VIOLATION
    case 33:
      // A locked byte range is reported like a file opened without sharing, so callers handle both
      // conflicts alike.
      return kResultSharingViolation;  // ERROR_LOCK_VIOLATION
    case 80:                           // ERROR_FILE_EXISTS
    case 183:
      // Error 80 comes from creating a file that must be new, 183 from creating other objects;
      // callers see one code.
      return kResultAlreadyExists;  // ERROR_ALREADY_EXISTS
    case 87:                        // ERROR_INVALID_PARAMETER
    case 160:
      return kResultInvalidArgument;  // ERROR_BAD_ARGUMENTS
    case 112:
      return kResultOutOfSpace;  // ERROR_DISK_FULL
    case 122:                    // ERROR_INSUFFICIENT_BUFFER
    case 234:
      // Both numbers tell the caller that its buffer could not take all the data.
      return kResultBufferTooSmall;  // ERROR_MORE_DATA
    case 123:
      return kResultInvalidPathName;  // ERROR_INVALID_NAME
    case 127:
      return kResultSymbolNotFound;  // ERROR_PROC_NOT_FOUND
    case 1168:
      // ScopedRevertImpersonation takes this result as having no token to restore, so changing the
      // mapping changes its behaviour too.
      return kResultNotFound;  // ERROR_NOT_FOUND
    case 1347:
      return kResultBadImpersonationLevel;  // ERROR_BAD_IMPERSONATION_LEVEL
    case 1413:
      return kResultInvalidIndex;  // ERROR_INVALID_INDEX
    case 1450:
      return kResultInsufficientResources;  // ERROR_NO_SYSTEM_RESOURCES
    case 1460:
      return kResultOperationTimeout;  // ERROR_TIMEOUT
    case 14001:
      return kResultSxsIsIncorrect;  // ERROR_SXS_CANT_GEN_ACTCTX
    default:
      // Unlisted numbers still become a failure with a platform text, but the number itself is
      // lost.
      return kResultUnspecifiedPlatformError;
  }
}

}  // namespace oru
