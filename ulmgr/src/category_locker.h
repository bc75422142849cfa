// category_locker.h - CategoryLocker, the scoped holder of the named lock of an update category
// while the service database loads a category's module from the file system and creates its
// first instance.
//
// Lock names the category, traces "Locking category: " and, while the database's category-lock
// switch is on, takes the category's named lock (Database::GetCategoryLock), which everybody who
// names the category shares; with the switch off the locker only traces and counts itself
// locked. Unlock (also run when the locker goes) traces "Unlocking category: " and gives the lock
// back when it was taken; a locker that was never locked does nothing. Lock throws what getting
// or taking the lock throws (the locker then stays unlocked); Unlock throws when the release
// fails. The destructor cannot throw: it traces a failing release through the database's tracer
// at level 300 and goes on.
//
// The category lock is the outermost lock of the database: none of the database's own locks may
// be held when Lock is called. Two creations that lock two categories in opposite orders wait for
// each other for good; service code that creates services of another category from inside its
// own creation must keep one order.
// Thread safety: a locker belongs to the thread that made it, on whose stack it lives.
// Ownership: holds the lock object from Lock until Unlock; the database must outlive it.

#pragma once

#include "oru/inamed_lock.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"

namespace ulm::detail {

class Database;

class CategoryLocker {
 public:
  explicit CategoryLocker(Database& database) noexcept : database_(database) {}
  CategoryLocker(const CategoryLocker&) = delete;
  CategoryLocker& operator=(const CategoryLocker&) = delete;
  ~CategoryLocker();

  void Lock(const oru::types::wstring_t& name);
  void Unlock();

  bool IsLocked() const noexcept { return locked_; }

 private:
  bool locked_ = false;
  Database& database_;
  oru::types::wstring_t name_;
  oru::objptr_t<oru::INamedLock> lock_;  // set while the named lock is held
};

}  // namespace ulm::detail
