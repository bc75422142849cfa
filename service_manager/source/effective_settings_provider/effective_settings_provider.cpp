// effective_settings_provider.cpp - stored settings through the filter chain.

#include "service_manager/source/effective_settings_provider/effective_settings_provider.h"

#include "helpers/common/exception.h"
#include "oru/catch_all.h"
#include "oru/objclient.h"
#include "oru/result.h"

namespace tarvik::service_manager {

namespace {
// Where a missing record is reported from; the traces name this place.
constexpr char kSource[] =
    "service_manager\\source\\effective_settings_provider/effective_settings_provider";
constexpr int32_t kNoSettingsLine = 41;
}  // namespace

EffectiveSettingsProvider::EffectiveSettingsProvider(oru::IServiceLocator* locator)
    : ObjectRootEx(locator) {
  // Both partners are fetched here and a missing one fails the construction, so the calls below
  // use them without a null check.
  oru::GetInterface(locator, settings_manager_);
  oru::GetInterface(locator, filter_);
}

oru::ResultCode EffectiveSettingsProvider::GetEffectiveSettings(
    const oru::types::wstring_t& name, oru::anydescrptr_holder_t<>& settings) {
  try {
    if (settings.empty()) {
      // The manager fills the caller's own holder, so when the filter fails later the holder is
      // not emptied here, and a further call with it still filled would skip the manager.
      const oru::ResultCode got = settings_manager_->GetSettings(name, &settings);
      if (oru::Failed(got)) {
        helpers::NamedObjectError error(u"Failed to get settings from SettingsManager", name, got);
        error.SetLocation(kSource, kNoSettingsLine);
        throw error;
      }
    }
    // A failure code from the chain goes back as it is; only a throw reaches the handler below.
    return filter_->ApplyFromStorageFilter(name, settings);
  } catch (...) {
    return oru::ManageObjectException(this);
  }
}

}  // namespace tarvik::service_manager
