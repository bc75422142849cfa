// errors.h - the service database's failures that concern one component, one service entry or
// one interface of a service.
//
// Members of the program's exception family (helpers/common/exception.h), each holding a
// reference to the record it concerns and describing itself with that record's identity:
//   ComponentError2    {clsid:0x........}
//   ServiceEntryError  {service 'name'} or {service 'name', {servicekey:0x........}}
//   InterfaceError     Can't query interface {iid:0x........} for service {service ...}
//                      (its message is always empty)
// The code is 0x8000004b until the thrower sets its own; the thrower stores its source file and
// line. The entry's name and key are taken when the error is made (the thrower holds the
// entry's lock or owns the entry then), so describing it later takes no lock. Copies take their
// own reference to the record.
// Thread safety: an exception belongs to the thread that throws and handles it.

#pragma once

#include "helpers/common/exception.h"
#include "oru/iobject.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"
#include "ulmgr/src/component.h"
#include "ulmgr/src/service_entry.h"

namespace ulm::detail {

// The name and key of an entry as an error shows them.
struct EntryIdentity {
  oru::types::wstring_t name;
  oru::service_key_t key = 0;
};

class ComponentError2 : public tarvik::helpers::ExceptionBase<ComponentError2> {
 public:
  static constexpr char kWhat[] = "ComponentError2";
  ComponentError2(string_type message, Component* component,
                  oru::ResultCode code = oru::kResultUnspecifiedError);
  Component* GetComponent() const noexcept { return component_.get(); }
  void WriteDetails(string_type& text) const;

 private:
  oru::objptr_t<Component> component_;
};

class ServiceEntryError : public tarvik::helpers::ExceptionBase<ServiceEntryError> {
 public:
  static constexpr char kWhat[] = "ServiceEntryError";
  ServiceEntryError(string_type message, ServiceEntry* entry,
                    oru::ResultCode code = oru::kResultUnspecifiedError);
  ServiceEntry* GetEntry() const noexcept { return entry_.get(); }
  void WriteDetails(string_type& text) const;

 private:
  oru::objptr_t<ServiceEntry> entry_;
  EntryIdentity identity_;
};

class InterfaceError : public tarvik::helpers::ExceptionBase<InterfaceError> {
 public:
  static constexpr char kWhat[] = "InterfaceError";
  InterfaceError(oru::iid_t iid, ServiceEntry* entry,
                 oru::ResultCode code = oru::kResultUnspecifiedError);
  oru::iid_t GetInterfaceId() const noexcept { return iid_; }
  ServiceEntry* GetEntry() const noexcept { return entry_.get(); }
  void WriteDetails(string_type& text) const;

 private:
  oru::iid_t iid_;
  oru::objptr_t<ServiceEntry> entry_;
  EntryIdentity identity_;
};

}  // namespace ulm::detail
