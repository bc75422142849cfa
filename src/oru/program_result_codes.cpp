// program_result_codes.cpp - the program's message table.

#include "oru/program_result_codes.h"

#include <cstdint>
#include <iterator>

namespace tarvik::helpers {

namespace {

// Indexed by the distance of a failure code from 0x86410001.
constexpr const char* kTaskManagerFailures[] = {
    "Pending removal", "Task already exists",      "Task is disabled",     "Wrong task kind",
    "Unknown task",    "Unknown task type",        "Unknown task session", "Invalid task state",
    "Storage error",   "Task configuration error",
};

// Failure codes index the table by their distance from TaskManagerPendingRemoval: 0x86410003 gives
// index 2, "Task is disabled". New texts must therefore be added in code order, without gaps.
const char* TaskManagerMessage(oru::ResultCode code) noexcept {
  constexpr const char* kFallback = "Unknown TaskManager result code";
  if (code == TaskManagerRequestAccepted) return "Request accepted";
  // Success codes have no place in the failure table, so they leave before the index is computed.
  if (oru::Succeeded(code)) return kFallback;
  // Both codes are widened before subtracting, so the difference cannot overflow; a code below the
  // base gives a negative index and gets the fallback.
  const int64_t index = int64_t{code} - int64_t{TaskManagerPendingRemoval};
  if (index < 0 || index >= static_cast<int64_t>(std::size(kTaskManagerFailures))) return kFallback;
  return kTaskManagerFailures[index];
}

const char* TaskSchedulerMessage(oru::ResultCode code) noexcept {
  switch (code) {
    case TaskSchedulerScheduleNotSet:
      return "Schedule not set";
    case TaskSchedulerUnknownScheduleTime:
      return "Unknown schedule time";
    // A code of this facility without a text of its own still gets a string, not null.
    default:
      return "Unknown TaskScheduler result code";
  }
}

const char* SettingsManagerMessage(oru::ResultCode code) noexcept {
  switch (code) {
    case SettingsManagerSettingsNotFound:
      return "Settings not found";
    case SettingsManagerSerializationFailed:
      return "Settings serialization failed";
    case SettingsManagerDeserializationFailed:
      return "Settings deserialization failed";
    default:
      return "Unknown SettingsManager result code";
  }
}

const char* ServiceManagerMessage(oru::ResultCode code) noexcept {
  switch (code) {
    case ServiceManagerAmbiguousRequest:
      return "Ambiguous request: at least two services matched GetInterface request";
    case ServiceManagerSettingsNotSupported:
      return "'ISettings' interface is not supported by service";
    default:
      return "Unknown ServiceManager result code";
  }
}

}  // namespace

// The facility picks the table. Null means that the facility is not one of these four; an unknown
// code within one of them gets that table's fallback text, so a caller can tell the two cases
// apart. The strings are literals and must not be freed.
const char* GetProgramResultCodeMessage(oru::ResultCode code) noexcept {
  switch (oru::Facility(code)) {
    case oru::kFacilityTaskManager:
      return TaskManagerMessage(code);
    case oru::kFacilityTaskScheduler:
      return TaskSchedulerMessage(code);
    case oru::kFacilitySettingsManager:
      return SettingsManagerMessage(code);
    case oru::kFacilityServiceManager:
      return ServiceManagerMessage(code);
    default:
      return nullptr;
  }
}

}  // namespace tarvik::helpers
