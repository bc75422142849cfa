// prefix_tracer_locator.cpp - the prefixed tracer in front of an inner locator.

#include "helpers/common/prefix_tracer_locator.h"

#include "oru/result.h"

namespace tarvik::helpers {

namespace {
constexpr char kKeyValueStoragePrefix[] = "kv_st\t";
}

// The inner reference is taken before the tracer is built, because locator_ is declared first.
PrefixTracerLocator::PrefixTracerLocator(oru::IServiceLocator* locator, oru::types::string_t prefix)
    : locator_(locator), tracer_(new PrefixTracer(locator, std::move(prefix))) {}

PrefixTracerLocator::PrefixTracerLocator(oru::IServiceLocator* locator, oru::ITracer* tracer)
    : locator_(locator), tracer_(new PrefixTracer(tracer, kKeyValueStoragePrefix)) {}

oru::ResultCode PrefixTracerLocator::GetInterface(oru::iid_t iid, oru::service_key_t key,
                                                  void** out) noexcept {
  if (!out) return oru::kResultInvalidArgument;
  // Answered before the inner locator is asked, so its own tracer is not handed out here and a
  // null locator does no harm.
  if (iid == oru::ITracer::kIid) {
    oru::ITracer* tracer = tracer_.get();
    // This reference belongs to the caller, who has to release it.
    tracer->AddRef();
    *out = tracer;
    return 0;
  }
  if (locator_) {
    const oru::ResultCode result = locator_->GetInterface(iid, key, out);
    // Other failures pass unchanged, with *out as the inner locator left it.
    if (result != oru::kResultInterfaceNotSupported) return result;
  }
  *out = nullptr;
  return oru::kResultInterfaceNotSupported;
}

}  // namespace tarvik::helpers
