// handled_exception.cpp - the two records of a method's catch-all.

#include "helpers/common/handled_exception.h"

#include "oru/trace_stream.h"

namespace tarvik::helpers {

// Turns the exception being handled into a result code for the caller. ManageException runs first
// because the second record prints the code it returns.
oru::ResultCode TraceHandledException(oru::ITracer* tracer, const char* signature) noexcept {
  // Holds the tracer until both records are written.
  const oru::objptr_t<oru::ITracer> held(tracer);
  const oru::ResultCode code = oru::ManageException({tracer, nullptr});
  oru::Trace(tracer, oru::kTraceError, ExtractMethodNameView(signature ? signature : ""),
             " handled exception; result: ", oru::trace::Result{code});
  return code;
}

}  // namespace tarvik::helpers
