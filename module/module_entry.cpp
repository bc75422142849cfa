// module_entry.cpp - the two exports of the library: the class registry chain and the unload
// answer.
//
// oruGetObjectFactory asks the registries in a fixed order; an answer other than 0x80000043
// ends the search. Both exports may be called on any thread; neither lets an exception out.

#include "module/registries.h"
#include "oru/module_exports.h"
#include "oru/result.h"

namespace {

constexpr oru::ResultCode kNotImplemented = oru::kResultNotImplemented;

oru::ResultCode AskRegistries(oru::IServiceLocator* locator, oru::clsid_t clsid,
                              oru::IObjectFactory** out) {
  using namespace tarvik;
  oru::ResultCode result = kNotImplemented;
  if (clsid == settings_manager::kSettingsManagerFactoryClsid) {
    result = settings_manager::SettingsManagerFactoryGetObjectFactory(out);
    if (result != kNotImplemented) return result;
  }
  *out = nullptr;
  if (clsid == ulm::detail::kServiceManagerClsid) {
    result = ulm::detail::ServiceManagerGetObjectFactory(out);
    if (result != kNotImplemented) return result;
    *out = nullptr;
  }
  result = facade::FacadeGetObjectFactory(clsid, out);
  if (result != kNotImplemented) return result;
  *out = nullptr;
  if (clsid == service_manager::module_manager::kModuleManagerClsid) {
    result = service_manager::module_manager::ModuleManagerGetObjectFactory(locator, out);
    if (result != kNotImplemented) return result;
  }
  *out = nullptr;
  result = service_manager::ServiceManagerServicesGetObjectFactory(clsid, out);
  if (result != kNotImplemented) return result;
  *out = nullptr;
  result = legacy_facade::LegacyFacadeGetObjectFactory(clsid, out);
  if (result != kNotImplemented) return result;
  *out = nullptr;
  if (clsid == environment::kEnvironmentClsid) {
    result = environment::EnvironmentGetObjectFactory(locator, out);
    if (result != kNotImplemented) return result;
  }
  *out = nullptr;
  return kNotImplemented;
}

}  // namespace

ORU_MODULE_EXPORTS(AskRegistries)
