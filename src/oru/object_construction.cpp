// object_construction.cpp - the failure paths of object creation.

#include "oru/object_construction.h"

#include <cstdio>
#include <new>

#include "oru/exceptions.h"
#include "oru/itracer.h"
#include "oru/objptr.h"

namespace oru::detail {

void ThrowFinalConstructError(ResultCode code) {
  ORU_THROW(
      ResultCodeException(ResultCodeException::string_type(u"FinalConstruct returns error"), code));
}

ResultCode HandleObjectConstructionException(IServiceLocator* /*locator*/) noexcept {
  try {
    throw;
  } catch (const ResultCodeException& error) {
    return error.GetResultCode() == 0 ? Code(0x80000040) : error.GetResultCode();
  } catch (const std::bad_alloc&) {
    return Code(0x80000041);
  } catch (...) {
    return Code(0x80000072);
  }
}

void TraceFinalConstructFailure(IServiceLocator* locator, ResultCode code) noexcept {
  if (!locator) return;
  objptr_t<ITracer> tracer;
  if (Failed(locator->GetInterface(ITracer::kIid, 0, tracer.put_void())) || !tracer) return;
  char* buffer = nullptr;
  if (tracer->BeginRecord(kTraceError, &buffer, 512) != 0 || !buffer) return;
  const int length = std::snprintf(buffer, 512, "Failed to construct object; result = %x",
                                   static_cast<unsigned>(code));
  (void)tracer->CommitRecord(buffer, static_cast<uint32_t>(length));
}

}  // namespace oru::detail
