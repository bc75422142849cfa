// prefix_tracer.cpp - records of the inner tracer with the prefix in front.

#include "helpers/common/prefix_tracer.h"

#include <cstring>

#include "oru/objclient.h"
#include "oru/result.h"

namespace tarvik::helpers {

PrefixTracer::PrefixTracer(oru::ITracer* inner, oru::types::string_t prefix)
    : inner_(inner), prefix_(std::move(prefix)) {}

PrefixTracer::PrefixTracer(oru::IServiceLocator* locator, oru::types::string_t prefix)
    : prefix_(std::move(prefix)) {
  oru::GetInterface(locator, inner_);
}

oru::ResultCode PrefixTracer::BeginRecord(uint32_t level, char** buffer, uint32_t size) noexcept {
  if (!buffer) return oru::kResultInvalidArgument;
  if (!inner_) return oru::kResultNotInitialized;
  // With a 6-byte prefix, sizes above 4294967289 are refused; size + p would otherwise wrap to a
  // small request.
  const uint32_t p = prefix_.size();
  if (size > UINT32_MAX - p) return oru::kResultInvalidArgument;
  // A buffer the caller already holds starts p bytes behind the one the inner tracer gave out, so
  // step back to the inner pointer; null stays null.
  char* inner = *buffer ? *buffer - p : nullptr;
  const oru::ResultCode result = inner_->BeginRecord(level, &inner, size + p);
  if (result == 0 && inner) *buffer = inner + p;
  return result;
}

oru::ResultCode PrefixTracer::CommitRecord(char* buffer, uint32_t length) noexcept {
  if (!buffer) return oru::kResultInvalidArgument;
  if (!inner_) return oru::kResultNotInitialized;
  const uint32_t p = prefix_.size();
  if (length > UINT32_MAX - p) return oru::kResultInvalidArgument;
  // The buffer must come from this object's BeginRecord: only there are the p bytes in front of it
  // reserved for the copy below.
  char* start = buffer - p;
  std::memcpy(start, prefix_.data(), p);
  return inner_->CommitRecord(start, p + length);
}

}  // namespace tarvik::helpers
