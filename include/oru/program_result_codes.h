// program_result_codes.h - the program's result codes by name and their message table.
//
// The program owns four facilities: the task manager (0x641), the task scheduler (0x642), the
// settings manager (0x643) and the service manager (0x644). Their texts are narrow static
// literals; a code of one of these facilities without an entry gets its facility's fallback
// text. The enumerations convert to oru::ResultCode wherever a code is expected.
// The table lives beside the framework's tables because the trace stream writes the program's
// texts too; the names stay the program's (tarvik::helpers).
// Any thread may call the lookup at once; it allocates nothing and never fails.

#pragma once

#include "oru/result.h"

namespace tarvik::helpers {

// Facility 0x641.
enum TaskManagerResultCode : oru::ResultCode {
  TaskManagerRequestAccepted = oru::Code(0x06410001),  // a success code
  TaskManagerPendingRemoval = oru::Code(0x86410001),
  TaskManagerTaskAlreadyExists = oru::Code(0x86410002),
  TaskManagerTaskIsDisabled = oru::Code(0x86410003),
  TaskManagerWrongTaskKind = oru::Code(0x86410004),
  TaskManagerUnknownTask = oru::Code(0x86410005),
  TaskManagerUnknownTaskType = oru::Code(0x86410006),
  TaskManagerUnknownTaskSession = oru::Code(0x86410007),
  TaskManagerInvalidTaskState = oru::Code(0x86410008),
  TaskManagerStorageError = oru::Code(0x86410009),
  TaskManagerTaskConfigurationError = oru::Code(0x8641000a),
};

// Facility 0x642.
enum TaskSchedulerResultCode : oru::ResultCode {
  TaskSchedulerScheduleNotSet = oru::Code(0x86420001),
  TaskSchedulerUnknownScheduleTime = oru::Code(0x86420002),
};

// Facility 0x643.
enum SettingsManagerResultCode : oru::ResultCode {
  SettingsManagerSettingsNotFound = oru::Code(0x86430001),
  SettingsManagerSerializationFailed = oru::Code(0x86430002),
  SettingsManagerDeserializationFailed = oru::Code(0x86430003),
};

// Facility 0x644.
enum ServiceManagerResultCode : oru::ResultCode {
  // At least two services matched a GetInterface request.
  ServiceManagerAmbiguousRequest = oru::Code(0x86440001),
  // The service does not take settings.
  ServiceManagerSettingsNotSupported = oru::Code(0x86440002),
};

// True for the facilities 0x641 to 0x644.
constexpr bool IsProgramFacility(oru::ResultCode code) noexcept {
  const uint32_t facility = oru::Facility(code);
  return facility >= oru::kFacilityTaskManager && facility <= oru::kFacilityServiceManager;
}

// The program's static narrow text of a code of facilities 0x641 to 0x644 (the facility's
// fallback text for a code without an entry); null for every other facility, whose text is the
// framework's (oru::GetResultCodeMessageText).
const char* GetProgramResultCodeMessage(oru::ResultCode code) noexcept;

}  // namespace tarvik::helpers
