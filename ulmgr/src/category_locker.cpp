// category_locker.cpp - taking and giving back the named lock of an update category, and the
// database's request for it.

#include "ulmgr/src/category_locker.h"

#include <utility>

#include "helpers/common/exception.h"
#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "ulmgr/src/database.h"

namespace ulm::detail {

namespace {

constexpr char kLockerSource[] = "lockers";
constexpr int32_t kAcquireLine = 50;
constexpr int32_t kReleaseLine = 33;
constexpr char kDatabaseSource[] = "db";
constexpr int32_t kNoFactoryLine = 128;
constexpr int32_t kCreateLockLine = 132;

[[noreturn]] void ThrowCheckResult(oru::ResultCode code, const char* source, int32_t line) {
  oru::detail::ThrowAt(oru::CheckResultFailedException({}, code), source, line);
}

}  // namespace

CategoryLocker::~CategoryLocker() {
  try {
    Unlock();
  } catch (...) {
    (void)oru::ManageException({database_.Tracer(), nullptr});
  }
}

void CategoryLocker::Lock(const oru::types::wstring_t& name) {
  name_ = name;
  oru::Trace(database_.Tracer(), oru::kTraceProgress, "Locking category: ", name_);
  if (database_.CategoryLockSwitch()) {
    oru::objptr_t<oru::INamedLock> lock = database_.GetCategoryLock(name_);
    const oru::ResultCode acquired = lock->Lock();
    if (oru::Failed(acquired)) ThrowCheckResult(acquired, kLockerSource, kAcquireLine);
    lock_ = std::move(lock);
  }
  locked_ = true;
}

void CategoryLocker::Unlock() {
  if (!locked_) {  // every lookup of a running service passes here: nothing to give back
    name_.clear();
    return;
  }
  // Whatever happens below, the locker is unlocked afterwards: the lock object and the name go.
  const oru::objptr_t<oru::INamedLock> lock = std::move(lock_);
  const oru::types::wstring_t name = std::move(name_);
  name_.clear();
  locked_ = false;
  oru::Trace(database_.Tracer(), oru::kTraceProgress, "Unlocking category: ", name);
  // Given back when it was taken, even if the switch went off meanwhile.
  if (!lock) return;
  const oru::ResultCode released = lock->Unlock();
  if (oru::Failed(released)) ThrowCheckResult(released, kLockerSource, kReleaseLine);
}

oru::objptr_t<oru::INamedLock> Database::GetCategoryLock(const oru::types::wstring_t& name) {
  oru::objptr_t<oru::INamedLockFactory> factory;
  oru::ResultCode code =
      HostLocator()->GetInterface(oru::INamedLockFactory::kIid, 0, factory.put_void());
  if (oru::Succeeded(code) && !factory) code = oru::kResultUnexpected;
  if (oru::Failed(code)) ThrowCheckResult(code, kDatabaseSource, kNoFactoryLine);
  oru::objptr_t<oru::INamedLock> lock;
  code = factory->CreateLock(name.c_str(), lock.put());
  if (oru::Succeeded(code) && !lock) code = oru::kResultUnexpected;
  if (oru::Failed(code)) {
    oru::detail::ThrowAt(
        tarvik::helpers::NamedObjectError(u"Can't create RWLock, category", name, code),
        kDatabaseSource, kCreateLockLine);
  }
  return lock;
}

}  // namespace ulm::detail
