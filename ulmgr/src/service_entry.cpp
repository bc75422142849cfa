// service_entry.cpp - service entries: creation from records, content swap, trace names.

#include "ulmgr/src/service_entry.h"

#include <utility>

#include "oru/text_conversion.h"

namespace ulm::detail {

// A new entry has no handler, personal locator or live record; the setters or a content swap bring
// them in later.
ServiceEntry::ServiceEntry(oru::service_key_t key, Description description, Component* component)
    : key_(key),
      name_(std::move(description.name)),
      tracer_prefix_(std::move(description.tracer_prefix)),
      prototype_(description.prototype),
      autostart_(description.autostart),
      timeout_(description.timeout),
      dependency_keys_(std::move(description.dependency_keys)),
      component_(component) {
  // A lock without semaphores still serves every caller that need not wait.
  (void)lock_.Init();
}

ServiceEntry::~ServiceEntry() {
  // The service may still hold its locator: cut it off from the service manager first.
  if (PersonalLocatorProxy* proxy = personal_locator_.get()) proxy->ClearTarget();
  // Released explicitly while every other member still exists, so the instance goes before the
  // entry drops its own reference to the component.
  live_.reset();
}

oru::objptr_t<ulm::IServiceHandler> ServiceEntry::ExchangeHandlerUnlocked(
    oru::objptr_t<ulm::IServiceHandler> handler) {
  // After the swap the parameter holds the former handler, so no reference is dropped here under
  // the write lock; the caller decides when it goes.
  handler_.swap(handler);
  return handler;
}

void ServiceEntry::SetPersonalLocatorUnlocked(oru::objptr_t<PersonalLocatorProxy> proxy) {
  personal_locator_ = std::move(proxy);
}

// Leaves live_ null, so LiveUnlocked answers null from here on. The garbage collector takes the
// record under the write lock and destroys it only after leaving that lock.
std::unique_ptr<LiveService> ServiceEntry::TakeLiveUnlocked() {
  return std::move(live_);
}

// A record still in place is destroyed by this assignment, under the write lock; take it out first
// to let it go later.
void ServiceEntry::SetLiveUnlocked(std::unique_ptr<LiveService> live) {
  live_ = std::move(live);
}

// Only exchanges, so no instance or reference is released under the two locks. For example,
// timeout 30 with a live record against timeout 60 without one: afterwards this entry has 60 and
// no record, the other 30 and the record.
void ServiceEntry::SwapContentUnlocked(ServiceEntry& other) {
  using std::swap;
  name_.swap(other.name_);
  tracer_prefix_.swap(other.tracer_prefix_);
  swap(prototype_, other.prototype_);
  swap(autostart_, other.autostart_);
  swap(timeout_, other.timeout_);
  dependency_keys_.swap(other.dependency_keys_);
  personal_locator_.swap(other.personal_locator_);
  handler_.swap(other.handler_);
  component_.swap(other.component_);
  live_.swap(other.live_);
}

oru::types::string_t ServiceEntry::GetTraceNameUnlocked() const {
  return ServiceTraceName(name_, key_);
}

oru::objptr_t<ServiceEntry> CreateServiceEntry(const ComponentRecord& record,
                                               Component* component) {
  ServiceEntry::Description description;
  description.name = record.name;
  description.tracer_prefix = record.tracer_prefix;
  description.prototype = record.prototype;
  description.autostart = record.autostart;
  description.timeout = record.timeout;
  description.dependency_keys = record.dependencies;
  // An entry read while dependencies were off resolves its interfaces by any key.
  if (!record.dependencies_enabled) description.dependency_keys.push_back(0);
  return oru::objptr_t<ServiceEntry>(
      new ServiceEntry(record.service_key, std::move(description), component));
}

oru::types::string_t ServiceTraceName(const oru::types::wstring_t& name, oru::service_key_t key) {
  oru::types::string_t text;
  text.append("{");
  if (name.empty()) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // Highest four bits first, with leading zeros kept: key 0x1a2b gives "{00001a2b}".
    for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kDigits[(key >> shift) & 0xf]);
  } else {
    text.append(oru::ToNarrowString(name));
  }
  text.append("}");
  return text;
}

}  // namespace ulm::detail
