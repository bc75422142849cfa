// settings_filter.cpp - registration of filters and the two passes through them.

#include "service_manager/source/settings_filter/settings_filter.h"

#include "helpers/common/exception.h"
#include "helpers/common/handled_exception.h"
#include "oru/result.h"

namespace tarvik::service_manager {

namespace {

// Passes settings through registered filters and keeps the registrations, both by way of one
// registry, filters_. The registration methods translate the registry's answers into result codes,
// while the two passes hand VetoChain a small callable that forwards to the matching method of
// each filter. Errors found here are thrown, so that the handler closing each method is the one
// place where they become codes.
void RequireFilter(const ISettingsFilterCallback* filter) {
  if (!filter) ORU_THROW(helpers::Exception(u"No filter given", oru::kResultInvalidArgument));
}

// A registry answer as the registration methods give it.
oru::ResultCode Added(bool added) noexcept {
  // A refused registration is an ordinary answer, not an exception, so it bypasses the handler.
  return added ? oru::kResultNoError : oru::kResultFound;
}

// The failure of a pass becomes an exception that names the service, so that the method's
// handler traces it.
void ThrowIfVetoed(const oru::types::wstring_t& name, oru::ResultCode result) {
  if (oru::Failed(result)) {
    ORU_THROW(helpers::NamedObjectError(u"Settings filter failed", name, result));
  }
}

}  // namespace

// The base is initialised before filters_, which is why GetAllocator can already be used here.
SettingsFilter::SettingsFilter(oru::IServiceLocator* locator)
    : ObjectRootEx(locator), filters_(GetAllocator()) {}

oru::ResultCode SettingsFilter::RegisterServiceFilter(const oru::types::wstring_t& name,
                                                      ISettingsFilterCallback* filter) {
  try {
    RequireFilter(filter);
    return Added(filters_.AddForKey(name, filter));
  }
  ORU_CATCH_ALL(this)
}

oru::ResultCode SettingsFilter::RegisterFilter(ISettingsFilterCallback* filter) {
  try {
    RequireFilter(filter);
    return Added(filters_.Add(filter));
  }
  ORU_CATCH_ALL(this)
}

oru::ResultCode SettingsFilter::UnregisterFilter(ISettingsFilterCallback* filter) {
  try {
    // Remove returns a count, so taking out one registration or several is the same success, and
    // zero means the filter was not registered.
    return filters_.Remove(filter) > 0 ? oru::kResultNoError : oru::kResultNotFound;
  }
  ORU_CATCH_ALL(this)
}

oru::ResultCode SettingsFilter::ApplyFromStorageFilter(const oru::types::wstring_t& name,
                                                       oru::anydescrptr_holder_t<>& settings) {
  try {
    // The callable captures the caller's holder by reference, so what one filter changes is what
    // the next one receives. Nothing here restores the settings after a veto.
    const auto apply = [&](ISettingsFilterCallback* filter) {
      return filter->ApplyFromStorageFilter(name, settings);
    };
    ThrowIfVetoed(name, filters_.VetoChain(name, apply));
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL(this)
}

oru::ResultCode SettingsFilter::ApplyToStorageFilter(const oru::types::wstring_t& name,
                                                     const oru::anydescrptr_holder_t<>& source,
                                                     oru::anydescrptr_holder_t<>& target) {
  try {
    // Each filter sees the same constant source; only target carries changes from one filter to
    // the next.
    const auto apply = [&](ISettingsFilterCallback* filter) {
      return filter->ApplyToStorageFilter(name, source, target);
    };
    ThrowIfVetoed(name, filters_.VetoChain(name, apply));
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL(this)
}

}  // namespace tarvik::service_manager
