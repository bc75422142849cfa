// enumerator.h - the key-value enumerator over a copy of the names taken when it was made.
//
// Later changes to the database do not show: the enumerator owns its names and does not refer
// to the database. Thread safety: every member may be called from any thread; mutex_ guards
// position_.

#pragma once

#include <vector>

#include "kvs/key_value_database.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "stand_ins/key_value_storage/record_store.h"

namespace stand_in::key_value_storage {

class Enumerator final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, kvs::KeyValueEnumerator> {
 public:
  explicit Enumerator(std::vector<Bytes> names);

  oru::ResultCode GetKey(kvs::byte_vector_t* key) noexcept override;
  oru::ResultCode UnusedSlot4() noexcept override;
  oru::ResultCode UnusedSlot5() noexcept override;
  oru::ResultCode Next() noexcept override;

 private:
  const std::vector<Bytes> names_;
  platform::Mutex mutex_;
  // 0: before the first name; n: on names_[n - 1]; size + 1: at the end
  size_t position_ ORU_GUARDED_BY(mutex_) = 0;
};

}  // namespace stand_in::key_value_storage
