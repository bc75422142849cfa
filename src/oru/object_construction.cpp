// object_construction.cpp - the failure paths of object creation.

#include "oru/object_construction.h"

#include <ios>

#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/trace_record.h"
#include "oru/trace_stream.h"

namespace oru::detail {

// Handles the ways in which building an object can fail. An error from FinalConstruct becomes an
// exception carrying its code, a caught exception becomes a failure code, and a failure can be
// written to the tracer obtained from the service locator.
void ThrowFinalConstructError(ResultCode code) {
  ORU_THROW(
      ResultCodeException(ResultCodeException::string_type(u"FinalConstruct returns error"), code));
}

ResultCode HandleObjectConstructionException(IServiceLocator* locator) noexcept {
  const ResultCode code =
      HandleConstructionException(locator, "Exception during object construction: ");
  // A construction that threw made no object, whatever code its exception carried.
  return Failed(code) ? code : kResultUnexpected;
}

// Tracing is optional: without a locator, a tracer or a usable record the call returns quietly.
void TraceFinalConstructFailure(IServiceLocator* locator, ResultCode code) noexcept {
  if (!locator) return;
  objptr_t<ITracer> tracer;
  if (Failed(locator->GetInterface(ITracer::kIid, 0, tracer.put_void())) || !tracer) return;
  TraceRecord record(tracer, kTraceError);
  if (!record) return;
  TraceStream stream(record);
  // The cast prints a negative code as its unsigned bit pattern, such as 80000001.
  stream << "Failed to construct object; result = " << std::hex << static_cast<uint32_t>(code);
  stream.Commit();
}

}  // namespace oru::detail
