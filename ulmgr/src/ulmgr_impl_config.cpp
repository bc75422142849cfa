// ulmgr_impl_config.cpp - what the manager tells about its configured services and components,
// and settings pushed into running services through the settings filter chain.
//
// No setting value is ever traced: the records name the service and the result only.

#include <utility>

#include "helpers/common/exception.h"
#include "helpers/common/get_struct_descriptor.h"
#include "oru/exceptions.h"
#include "oru/idescriptor_registry.h"
#include "oru/objclient.h"
#include "oru/program_result_codes.h"
#include "oru/trace_stream.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace ulm::detail {

namespace {

// Answers queries about configured services and components from database_, and passes settings to
// services that are already running. The queries check the output pointer and then ask the
// database, mostly inside Guarded. Both settings operations first go through
// GetLiveServiceSettings, which uses FindLiveService to match an id to a running instance and its
// configuration. They then end in SetSettingsThroughFilter, so the service receives only what the
// filter has accepted. Helpers on that path throw for most failures, and the two public operations
// turn the exceptions into result codes.
constexpr char kSource[] = "ulmgr_impl";
constexpr int32_t kKeyByNameLine = 267;
constexpr int32_t kServiceInfoLine = 274;
constexpr int32_t kInconsistentIdLine = 280;
constexpr int32_t kComponentInfoLine = 282;
constexpr int32_t kNoSettingsInterfaceLine = 1228;
constexpr int32_t kFilterRejectedLine = 1238;
constexpr int32_t kSetSettingsLine = 1241;
constexpr int32_t kGetSettingsLine = 1287;

// Puts the id's key and name and the failing code into the exception, so that the code reaches the
// handler along with the service it belongs to.
[[noreturn]] void ThrowServiceError(const char16_t* text,
                                    const tarvik::service_manager::ServiceId& id,
                                    oru::ResultCode code, int32_t line) {
  oru::detail::ThrowAt(tarvik::helpers::ServiceError(text, id.key, id.name, code), kSource, line);
}

}  // namespace

oru::ResultCode ULMgr_Impl::GetServiceName(oru::service_key_t key, oru::types::wstring_t* out) {
  if (!out) return oru::kResultInvalidArgument;
  // The name's copy and the entry's lock can throw; no exception leaves the operation.
  oru::ResultCode code = oru::kResultNoError;
  // Two results are kept apart: code is the database's own answer, failure is what Guarded
  // returned. A failure from Guarded wins, because code may then still hold its initial
  // kResultNoError.
  const oru::ResultCode failure =
      Guarded(nullptr, [&] { code = database_.GetServiceName(key, out); });
  return oru::Failed(failure) ? failure : code;
}

oru::ResultCode ULMgr_Impl::GetServiceKey(const oru::types::wstring_t& name,
                                          oru::service_key_t* out) {
  if (!out) return oru::kResultInvalidArgument;
  // An unknown name gives an empty reference. The caller then gets kResultNotFound and *out is
  // left as it was.
  const EntryRef entry = database_.Services().GetEntryByName(name);
  if (!entry) return oru::kResultNotFound;
  *out = entry->Key();
  return oru::kResultNoError;
}

oru::ResultCode ULMgr_Impl::GetAvailableServices(oru::iid_t iid,
                                                 oru::types::vector_t<uint32_t>* out) {
  if (!out) return oru::kResultInvalidArgument;
  // The lambda returns nothing, so a failure inside the database can reach Guarded only as an
  // exception. The same holds for the other Guarded calls below whose lambda drops the result.
  return Guarded("GetAvailableServices failed", [&] { database_.GetAvailableServices(iid, out); });
}

oru::ResultCode ULMgr_Impl::GetServiceInfo(oru::service_key_t key,
                                           tarvik::config::ServiceInfo* out) {
  if (!out) return oru::kResultInvalidArgument;
  return Guarded("GetServiceInfo failed", [&] { database_.GetServiceInfo(key, out); });
}

oru::ResultCode ULMgr_Impl::RegisterServiceInfo(const tarvik::config::ServiceInfo& info) {
  return Guarded("RegisterServiceInfo failed", [&] { database_.RegisterServiceInfo(info); });
}

oru::ResultCode ULMgr_Impl::UnregisterServiceInfo(oru::service_key_t key) {
  return Guarded("UnregisterServiceInfo failed", [&] { database_.UnregisterServiceInfo(key); });
}

oru::ResultCode ULMgr_Impl::GetAvailableComponents(oru::iid_t iid,
                                                   oru::types::vector_t<uint32_t>* out) {
  if (!out) return oru::kResultInvalidArgument;
  return Guarded("GetAvailableComponents failed",
                 [&] { database_.GetAvailableComponents(iid, out); });
}

oru::ResultCode ULMgr_Impl::GetComponentInfo(oru::clsid_t clsid,
                                             tarvik::config::ComponentInfo* out) {
  if (!out) return oru::kResultInvalidArgument;
  return Guarded("GetComponentInfo failed", [&] { database_.GetComponentInfo(clsid, out); });
}

// Returns false only when no live instance could be obtained; an unknown name, missing
// configuration or a mismatched id throws instead. *live is assigned last, so it is set only on
// success, while *service and *component may already be filled when a later step throws.
bool ULMgr_Impl::FindLiveService(const tarvik::service_manager::ServiceId& id,
                                 oru::objptr_t<oru::IObject>* live,
                                 tarvik::config::ServiceInfo* service,
                                 tarvik::config::ComponentInfo* component) {
  oru::service_key_t key = id.key;
  // Key 0 means that the caller knows the service by name only. An id of key 0 and name "a" is
  // looked up as "a"; an id with key 7 skips the lookup and uses 7 directly.
  if (key == 0) ThrowIfFailed(GetServiceKey(id.name, &key), kKeyByNameLine);
  oru::objptr_t<oru::IObject> instance;
  // Each failure code from GetLiveService ends up as false here, so the caller cannot tell one
  // reason from another.
  if (oru::Failed(GetLiveService(key, instance.put()))) return false;
  ThrowIfFailed(GetServiceInfo(key, service), kServiceInfoLine);
  // When the caller gives a key, the name must match too, unless the configured name is empty.
  // With key 7 configured as "a", an id of 7 and "a" passes, while 7 and "b" throws, and so does 7
  // with an empty name. With key 0 the key came from the name, so there is nothing to compare.
  if (id.key != 0 && !service->name.empty() && id.name != service->name) {
    ThrowServiceError(u"inconsistent Service Id", id, oru::kResultInvalidArgument,
                      kInconsistentIdLine);
  }
  // The component is found through the class id in the service's configuration, so this must
  // follow GetServiceInfo.
  ThrowIfFailed(GetComponentInfo(service->clsid, component), kComponentInfoLine);
  *live = std::move(instance);
  return true;
}

// A service that is not live, or whose component has no settings interface, is reported by return
// code; other failures throw, so callers need a handler. Both outputs are written only on success.
oru::ResultCode ULMgr_Impl::GetLiveServiceSettings(const tarvik::service_manager::ServiceId& id,
                                                   oru::objptr_t<ulm::IServiceSettings>* out,
                                                   uint32_t* settings_type) {
  oru::objptr_t<oru::IObject> live;
  tarvik::config::ServiceInfo service;
  tarvik::config::ComponentInfo component;
  if (!FindLiveService(id, &live, &service, &component)) {
    oru::Trace(GetTracer(), oru::kTraceDetail, "Not found live service ",
               oru::ServiceId{&id.name, id.key});
    return oru::kResultNotFound;
  }
  // An interface id of 0 marks a component without settings. It is tested before QueryInterface,
  // so that such a service gives its own result code and not a failed cast.
  if (component.settings_iface_id == 0) return tarvik::helpers::ServiceManagerSettingsNotSupported;
  oru::objptr_t<ulm::IServiceSettings> settings;
  const oru::ResultCode cast =
      live->QueryInterface(component.settings_iface_id, settings.put_void());
  // A cast that reports success but yields no pointer is also refused. Its code would be a success
  // code, so kResultInterfaceNotSupported is put in the exception instead.
  if (oru::Failed(cast) || !settings) {
    ThrowServiceError(u"Service does not implement ISettings interface", id,
                      oru::Failed(cast) ? cast : oru::kResultInterfaceNotSupported,
                      kNoSettingsInterfaceLine);
  }
  *out = std::move(settings);
  *settings_type = component.settings_type_id;
  return oru::kResultNoError;
}

// The filter is handed the caller's holder itself, not a copy, so pass settings that may be
// changed.
void ULMgr_Impl::SetSettingsThroughFilter(const tarvik::service_manager::ServiceId& id,
                                          oru::anydescrptr_holder_t<>& settings,
                                          ulm::IServiceSettings* service) {
  const auto filter = settings_filter_.Acquire();
  // The filter must run before SetSettings: a rejection throws here, and the service keeps the
  // settings it has.
  const oru::ResultCode filtered = filter->ApplyFromStorageFilter(id.name, settings);
  if (oru::Failed(filtered)) {
    ThrowServiceError(u"Settings for service rejected by filter", id, filtered,
                      kFilterRejectedLine);
  }
  const oru::ResultCode set = service->SetSettings(settings.object());
  if (oru::Failed(set)) {
    ThrowServiceError(u"Live service's SetSettings failed for service", id, set, kSetSettingsLine);
  }
}

oru::ResultCode ULMgr_Impl::ApplySettingsToLiveService(
    const tarvik::service_manager::ServiceId& id, const oru::anydescrptr_holder_t<>& settings) {
  try {
    oru::objptr_t<ulm::IServiceSettings> service;
    uint32_t settings_type = 0;
    const oru::ResultCode found = GetLiveServiceSettings(id, &service, &settings_type);
    // Anything other than kResultNoError is passed on unchanged, so below this line service is set
    // and can be used without a check.
    if (found != oru::kResultNoError) return found;
    // The filters work on a copy: the caller's settings stay as they were given.
    oru::anydescrptr_holder_t<> copy(settings, GetAllocator());
    SetSettingsThroughFilter(id, copy, service.get());
    return oru::kResultNoError;
  } catch (...) {
    return HandleFailure("ApplySettingsToLiveService failed");
  }
}

oru::ResultCode ULMgr_Impl::ActualizeSettingsOfLiveService(
    const tarvik::service_manager::ServiceId& id) {
  try {
    oru::objptr_t<ulm::IServiceSettings> service;
    uint32_t settings_type = 0;
    const oru::ResultCode found = GetLiveServiceSettings(id, &service, &settings_type);
    if (found != oru::kResultNoError) return found;
    oru::objptr_t<oru::IDescriptorRegistry> registry;
    oru::GetInterface(GetServiceLocator(), registry);
    // The service fills in a structure that the caller must supply. The component's settings type
    // id selects the descriptor, and from it an object of the matching type is created for
    // GetSettings to write to.
    const oru::SerObjDescriptor* descriptor =
        tarvik::helpers::GetStructDescriptor(registry.get(), settings_type);
    auto settings = oru::anydescrptr_holder_t<>::Create(descriptor, GetAllocator());
    const oru::ResultCode got = service->GetSettings(settings.object());
    if (oru::Failed(got)) {
      ThrowServiceError(u"Live service's GetSettings failed for service", id, got,
                        kGetSettingsLine);
    }
    // The service's current settings go back to it after passing the filter. The holder was
    // created in this call, so no copy is needed as in ApplySettingsToLiveService.
    SetSettingsThroughFilter(id, settings, service.get());
    return oru::kResultNoError;
  } catch (...) {
    return HandleFailure("ActualizeSettingsOfLiveService failed");
  }
}

}  // namespace ulm::detail
