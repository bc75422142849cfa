// personal_persistent_data.h - PersonalPersistentData, the persistent data of one service: the
// records of the key-value database whose keys are the service's name, "/" and the item name
// (narrow text, no terminating zero).
//
// Get, Set (update, else insert), Remove and Enumerate each answer the database's code (0x8000004c
// for an absent item) and trace what they catch through the object's tracer. Enumerate appends
// the names of this service's items, in the database's key order, to the vector; keys of other
// services are skipped ("A/" is not a prefix of "AB/x"). A name that does not convert to narrow
// text fails (0x80000072, the conversion's bad cast) before the database is asked.
// Thread safety: every member may be called from any thread; the database locks itself.
// Ownership: counted (count 0 until the creator's first AddRef), on the general heap; holds the
// locator it was made with, its allocator and tracer, and the database.

#pragma once

#include "kvs/key_value_database.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "tarvik/facade/ipersistent_data.h"

namespace ulm::detail {

class PersonalPersistentData final
    : public oru::SimpleObjectBase<oru::StoreServiceStrategy, tarvik::facade::IPersistentData> {
 public:
  // Throws when the locator gives no allocator or tracer, or when the name does not convert.
  PersonalPersistentData(oru::IServiceLocator* locator, kvs::KeyValueDatabase* database,
                         const oru::types::wstring_t& service_name);

  oru::ResultCode Get(const oru::types::wstring_t& item,
                      kvs::byte_vector_t* value) noexcept override;
  oru::ResultCode Set(const oru::types::wstring_t& item,
                      const kvs::byte_vector_t& value) noexcept override;
  oru::ResultCode Remove(const oru::types::wstring_t& item) noexcept override;
  oru::ResultCode Enumerate(oru::types::vector_t<oru::types::wstring_t>* out) noexcept override;

 private:
  ~PersonalPersistentData() override = default;

  // The record key of the item.
  [[nodiscard]] oru::types::string_t KeyOf(const oru::types::wstring_t& item) const;

  const oru::objptr_t<kvs::KeyValueDatabase> database_;
  const oru::types::string_t prefix_;
};

}  // namespace ulm::detail
