// settings_storage_transaction.h - the scoped transaction of one settings flush.
//
// Takes the database's oru::IStorageTransaction (throws oru::BadQueryInterfaceException when
// the database has none). Begin and Commit trace their step at level 700 and throw
// oru::CheckResultFailedException on failure. A transaction that was begun and not committed
// is rolled back when the object goes (traced at level 700); a rollback that fails is traced at
// level 300 and remembered in the cache's pending flag, so that the next flush ends it before it
// begins. A rollback answered with 0x8000006a means that the database had ended the transaction
// itself, which is what the rollback wanted.
// Thread safety: used under the settings manager's lock only.

#pragma once

#include "kvs/key_value_database.h"
#include "oru/istorage_transaction.h"
#include "oru/itracer.h"
#include "oru/objptr.h"

namespace tarvik::settings_manager::detail {

class SettingsStorageTransaction {
 public:
  // rollback_pending is the cache's flag: set while a failed rollback left a transaction open.
  SettingsStorageTransaction(kvs::KeyValueDatabase* database, oru::ITracer* tracer,
                             bool* rollback_pending);
  SettingsStorageTransaction(const SettingsStorageTransaction&) = delete;
  SettingsStorageTransaction& operator=(const SettingsStorageTransaction&) = delete;
  ~SettingsStorageTransaction();

  // Ends what a failed rollback left open, then begins.
  void Begin();
  void Commit();

 private:
  // Throws oru::CheckResultFailedException when the rollback fails.
  void Rollback();

  oru::objptr_t<oru::IStorageTransaction> transaction_;
  const oru::objptr_t<oru::ITracer> tracer_;
  bool* const rollback_pending_;
  bool open_ = false;
};

}  // namespace tarvik::settings_manager::detail
