// errors.cpp - the detail texts of the service database's errors.

#include "ulmgr/src/errors.h"

namespace ulm::detail {

namespace {

EntryIdentity IdentityOf(ServiceEntry* entry) ORU_NO_THREAD_SAFETY_ANALYSIS {
  // The thrower holds the entry's lock or is the only one who knows the entry (see errors.h).
  if (!entry) return {};
  return {entry->NameUnlocked(), entry->Key()};
}

}  // namespace

ComponentError2::ComponentError2(string_type message, Component* component, oru::ResultCode code)
    : ExceptionBase(std::move(message), code), component_(component) {}

void ComponentError2::WriteDetails(string_type& text) const {
  tarvik::helpers::AppendTaggedHex32(text, u"{clsid:", component_ ? component_->ClassId() : 0);
}

ServiceEntryError::ServiceEntryError(string_type message, ServiceEntry* entry, oru::ResultCode code)
    : ExceptionBase(std::move(message), code), entry_(entry), identity_(IdentityOf(entry)) {}

void ServiceEntryError::WriteDetails(string_type& text) const {
  tarvik::helpers::AppendServiceId(text, identity_.name, identity_.key);
}

InterfaceError::InterfaceError(oru::iid_t iid, ServiceEntry* entry, oru::ResultCode code)
    : ExceptionBase(string_type(), code), iid_(iid), entry_(entry), identity_(IdentityOf(entry)) {}

void InterfaceError::WriteDetails(string_type& text) const {
  text.append(u"Can't query interface ");
  tarvik::helpers::AppendTaggedHex32(text, u"{iid:", iid_);
  text.append(u" for service ");
  tarvik::helpers::AppendServiceId(text, identity_.name, identity_.key);
}

}  // namespace ulm::detail
