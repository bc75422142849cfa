// iupdate_delegate.h - updater::IUpdateDelegate and updater::IStorageUpdateDelegate, which a
// running service may offer to take part in an update that leaves its module and interfaces
// alone, and the verdicts of their VerifyUpdate.
//
// The service manager asks the live instance: IUpdateDelegate for an update of files (the
// updated categories), IStorageUpdateDelegate for a change of a data storage (the new storage
// and the change's description). VerifyUpdate answers a verdict or fails (a negative code stops
// the update). After a Default verdict HandleUpdate follows when the update commits, or
// RollbackUpdate when it fails before that; the answers of those two are only traced.
//
// Verdicts: 0 or kVerdictDefault is Default: the service keeps its instance and handles the
// update itself. Any other non-negative answer is each of SkipHandleUpdate, Skip and Proceed
// whose bits it all carries (so one answer may be two of them): SkipHandleUpdate and Skip leave
// the service alone, Proceed has it re-created like a service whose module was updated.
//
// The arguments belong to the caller and live only for the call.
// Thread safety: called on the updating thread; HandleUpdate runs under the service entry's
// critical section and write lock, so it must not ask the service manager to change its own
// service.

#pragma once

#include "oru/iobject.h"
#include "oru/types/vector.h"
#include "storage/idata_storage_events.h"
#include "ulm/update_category.h"

namespace updater {

inline constexpr oru::ResultCode kVerdictDefault = 0x210000;
inline constexpr oru::ResultCode kVerdictSkipHandleUpdate = 0x210001;
inline constexpr oru::ResultCode kVerdictSkip = 0x210002;
inline constexpr oru::ResultCode kVerdictProceed = 0x210004;

constexpr bool IsDefaultVerdict(oru::ResultCode verdict) noexcept {
  return verdict == 0 || verdict == kVerdictDefault;
}

// Whether the verdict carries every bit of kind (one of the three verdicts above); never for a
// failure.
constexpr bool VerdictHolds(oru::ResultCode verdict, oru::ResultCode kind) noexcept {
  return verdict >= 0 && (verdict & kind) == kind;
}

struct IUpdateDelegate : oru::IObject {
  static constexpr oru::iid_t kIid = 0xff89859b;

  [[nodiscard]] virtual oru::ResultCode VerifyUpdate(
      const oru::types::vector_t<ulm::UpdateCategory>& categories) = 0;
  [[nodiscard]] virtual oru::ResultCode HandleUpdate(
      const oru::types::vector_t<ulm::UpdateCategory>& categories) = 0;
  [[nodiscard]] virtual oru::ResultCode RollbackUpdate() = 0;

 protected:
  ~IUpdateDelegate() = default;
};

struct IStorageUpdateDelegate : oru::IObject {
  static constexpr oru::iid_t kIid = 0x08d05dd5;

  [[nodiscard]] virtual oru::ResultCode VerifyUpdate(storage::IDataStorage* storage,
                                                     const storage::DataStorageChange* change) = 0;
  [[nodiscard]] virtual oru::ResultCode HandleUpdate(storage::IDataStorage* storage,
                                                     const storage::DataStorageChange* change) = 0;
  [[nodiscard]] virtual oru::ResultCode RollbackUpdate() = 0;

 protected:
  ~IStorageUpdateDelegate() = default;
};

}  // namespace updater
