// personal_service_locator.cpp - a service's own locator: its tracer, persistent storage and
// data, dependencies and the choice among the providers of an interface.

#include "ulmgr/src/personal_service_locator.h"

#include <algorithm>
#include <new>
#include <utility>

#include "helpers/common/exception.h"
#include "helpers/common/prefix_tracer.h"
#include "oru/catch_all.h"
#include "oru/iallocator.h"
#include "oru/idescriptor_registry.h"
#include "oru/iservice_registry.h"
#include "oru/program_result_codes.h"
#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_record.h"
#include "oru/trace_stream.h"
#include "tarvik/facade/ipersistent_data.h"

namespace ulm::detail {

namespace {

// Answers a service's interface requests in a fixed order: its own tracer, storage and data first,
// then its dependency table, then the host. When the caller names no key, one is chosen among the
// configured providers before the host is asked. The storage is cached in storage_ under lock_
// until its release callback drops it, whereas persistent data is made anew for a request.
// Failures of the persistent manager leave GetInterface as exceptions that name the service; an
// ambiguous choice is a plain result code.
constexpr char kSource[] = "personal_service_locator";
constexpr int32_t kPersistentStorageLine = 161;
constexpr int32_t kPersistentDataLine = 175;

// Host base services that several services may offer without a request being ambiguous.
constexpr oru::iid_t kToleratedIids[] = {
    oru::IAllocator::kIid,
    oru::IServiceRegistry::kIid,
    oru::IDescriptorRegistry::kIid,
    0xa53230cb,
    0x9f0effd8,
    0xd7afc705,
};

[[noreturn]] void ThrowNamed(const char16_t* text, const oru::types::wstring_t& name,
                             oru::ResultCode code, int32_t line) {
  oru::detail::ThrowAt(tarvik::helpers::NamedObjectError(text, name, code), kSource, line);
}

}  // namespace

oru::ResultCode PersonalServiceLocator::Create(
    oru::IServiceLocator* host, oru::ITracer* host_tracer,
    const oru::types::string_t& tracer_prefix, const tarvik::service_manager::ServiceId& id,
    IPersistentManager* persistent_manager, const DependencyTable& dependencies,
    const KeyList& dependency_keys, oru::IServiceLocator** out) {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  if (!host || !host_tracer) return oru::kResultInvalidArgument;
  try {
    // Without a prefix the host's tracer is used as it is; a prefix "svc" becomes "svc" and a tab
    // in a wrapper around it.
    oru::objptr_t<oru::ITracer> tracer(host_tracer);
    if (!tracer_prefix.empty()) {
      oru::types::string_t prefix(tracer_prefix);
      prefix.push_back('\t');
      tracer = oru::objptr_t<oru::ITracer>(
          new tarvik::helpers::PrefixTracer(host_tracer, std::move(prefix)));
    }
    oru::objptr_t<tarvik::config::IServiceConfig> config;
    oru::ResultCode code =
        host->GetInterface(tarvik::config::IServiceConfig::kIid, 0, config.put_void());
    // Success without an object counts as a failure, so config_ is never null when GetInterface
    // calls it unchecked.
    if (oru::Succeeded(code) && !config) code = oru::kResultInterfaceNotSupported;
    if (oru::Failed(code)) return code;
    oru::objptr_t<PersonalServiceLocator> locator(
        new PersonalServiceLocator(host, std::move(tracer), std::move(config), persistent_manager,
                                   id, dependencies, dependency_keys));
    *out = locator.detach();
    return oru::kResultNoError;
  } catch (...) {
    // Traces through the host's tracer, because making the prefixed one may be the very step that
    // threw.
    return oru::ManageException({host_tracer, nullptr});
  }
}

PersonalServiceLocator::PersonalServiceLocator(oru::IServiceLocator* host,
                                               oru::objptr_t<oru::ITracer> tracer,
                                               oru::objptr_t<tarvik::config::IServiceConfig> config,
                                               IPersistentManager* persistent_manager,
                                               const tarvik::service_manager::ServiceId& id,
                                               const DependencyTable& dependencies,
                                               const KeyList& dependency_keys)
    : parent_(host),
      tracer_(std::move(tracer)),
      config_(std::move(config)),
      persistent_manager_(persistent_manager),
      key_(id.key),
      name_(id.name),
      dependency_keys_(dependency_keys),
      dependencies_(dependencies) {}

oru::ResultCode PersonalServiceLocator::GetInterface(oru::iid_t iid, oru::service_key_t key,
                                                     void** out) {
  if (!out) return oru::kResultInvalidArgument;
  oru::Trace(tracer_, oru::kTraceVerbose, "Service ", oru::ServiceId{&name_, key_},
             " is trying to get interface ", oru::trace::InterfaceId{iid}, ", ",
             oru::trace::ServiceKey{key});
  // These three belong to the service itself, so the requested key plays no part in them.
  switch (iid) {
    case oru::ITracer::kIid:
      tracer_->AddRef();
      *out = tracer_.get();
      return oru::kResultNoError;
    case oru::IPersistentStorage::kIid:
      return GetPersistentStorage(out);
    case tarvik::facade::IPersistentData::kIid:
      return GetPersistentData(out);
    default:
      break;
  }
  const oru::ResultCode found = FindDependency(iid, key, out);
  // Only "interface not supported" goes on to the host; it stands for no matching row, a row
  // without an object, or an object that answers this code itself. Any other code, success or
  // failure, is final.
  if (found != oru::kResultInterfaceNotSupported) return found;
  // A nonzero key already names its provider and goes to the host unchanged.
  if (key == 0) {
    KeyList candidates;
    const oru::ResultCode listed = config_->GetAvailableServices(iid, &candidates);
    if (oru::Failed(listed)) {
      oru::Trace(tracer_, oru::kTraceError,
                 "PersonalServiceLocator: IServiceConfig->GetAvailableServices ",
                 oru::trace::Result{listed});
      // The listing's own code is kept in the trace only; the service sees an interface that is
      // not available.
      return oru::kResultInterfaceNotSupported;
    }
    // With candidates {5, 9} and declared key 9 the choice is 9. Without a declared match, {5, 9}
    // is ambiguous, {5} gives 5, and an empty list leaves 0, so the host decides.
    key = PickDeclaredDependency(candidates);
    // For a tolerated interface the key stays 0 even when there is just one candidate, and the
    // choice is left to the host.
    if (key == 0 && !IsAmbiguityTolerated(iid)) {
      if (candidates.size() >= 2) {
        TraceAmbiguity(iid, candidates);
        return tarvik::helpers::ServiceManagerAmbiguousRequest;
      }
      if (candidates.size() == 1) key = candidates.front();
    }
  }
  return parent_->GetInterface(iid, key, out);
}

oru::ResultCode PersonalServiceLocator::GetPersistentStorage(void** out) {
  if (!persistent_manager_) return oru::kResultNotSupported;
  // Held over both the check and the creation, so that simultaneous first requests share one
  // storage object.
  oru::ScopedCriticalSection lock(lock_);
  if (!storage_) {
    const oru::ResultCode code =
        persistent_manager_->GetPersistentStorage(name_, this, storage_.put());
    if (oru::Failed(code)) {
      // Leaves the cache empty, so that the next request tries again instead of finding a
      // leftover.
      storage_.reset();
      ThrowNamed(u"Can't get IPersistentStorage", name_, code, kPersistentStorageLine);
    }
  }
  // One reference stays in storage_ and one goes to the caller. When the last caller lets go, only
  // the cached one is left, which is the state that triggers OnPersistentStorageRelease.
  storage_->AddRef();
  *out = storage_.get();
  return oru::kResultNoError;
}

oru::ResultCode PersonalServiceLocator::GetPersistentData(void** out) {
  if (!persistent_manager_) return oru::kResultNotSupported;
  // Not cached, so this path touches no shared state and needs no lock; the caller gets the only
  // reference kept from here.
  oru::objptr_t<tarvik::facade::IPersistentData> data;
  const oru::ResultCode code = persistent_manager_->GetPersistentData(name_, data.put());
  if (oru::Failed(code)) {
    ThrowNamed(u"Can't get IPersistentData", name_, code, kPersistentDataLine);
  }
  *out = data.detach();
  return oru::kResultNoError;
}

oru::ResultCode PersonalServiceLocator::OnPersistentStorageRelease() noexcept {
  // The storage goes after the lock is left: its release may call back here.
  oru::objptr_t<oru::IPersistentStorage> released;
  {
    oru::ScopedCriticalSection lock(lock_);
    // The move empties storage_, so a nested callback finds nothing to release and a later request
    // makes a new storage.
    released = std::move(storage_);
  }
  return oru::kResultNoError;
}

oru::ResultCode PersonalServiceLocator::FindDependency(oru::iid_t iid, oru::service_key_t key,
                                                       void** out) const {
  for (const tarvik::service_manager::DependencyEntry& row : dependencies_) {
    // Key 0 takes the first row of the interface, any other key must match as well. With rows for
    // keys 3 and 7 of one interface, 0 finds 3, 7 finds 7 and 4 finds none.
    if (row.iid != iid || (key != 0 && row.key != key)) continue;
    // An empty row ends the search, even if a later row would match; GetInterface then turns to
    // the host.
    if (!row.object) return oru::kResultInterfaceNotSupported;
    return row.object->QueryInterface(iid, out);
  }
  return oru::kResultInterfaceNotSupported;
}

oru::service_key_t PersonalServiceLocator::PickDeclaredDependency(const KeyList& candidates) const {
  // The order of the candidates decides, not that of the declared keys: candidates {4, 7} with
  // declared keys {7, 4} give 4.
  for (const uint32_t candidate : candidates) {
    if (std::find(dependency_keys_.begin(), dependency_keys_.end(), candidate) !=
        dependency_keys_.end()) {
      return candidate;
    }
  }
  return 0;
}

bool PersonalServiceLocator::IsAmbiguityTolerated(oru::iid_t iid) noexcept {
  return std::find(std::begin(kToleratedIids), std::end(kToleratedIids), iid) !=
         std::end(kToleratedIids);
}

void PersonalServiceLocator::TraceAmbiguity(oru::iid_t iid, const KeyList& candidates) const {
  oru::TraceRecord record(tracer_.get(), oru::kTraceError);
  // Checked before any formatting, so the list of keys is not built for a record that is not
  // wanted.
  if (!record) return;
  oru::TraceStream stream(record);
  stream << "ambiguous request detected: service " << oru::ServiceId{&name_, key_}
         << " calls GetInterface() with " << oru::trace::InterfaceId{iid} << " and there are "
         << static_cast<uint32_t>(candidates.size()) << " matching services: ";
  const char* separator = "";
  for (const uint32_t candidate : candidates) {
    stream << separator << oru::trace::ServiceKey{candidate};
    separator = ", ";
  }
  stream.Commit();
}

}  // namespace ulm::detail
