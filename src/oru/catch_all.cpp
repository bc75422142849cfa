// catch_all.cpp - classification of the exception being handled and its level-300 record.

#include "oru/catch_all.h"

#include "oru/contract.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/text_conversion.h"
#include "oru/trace_stream.h"

namespace oru {

namespace {

// Turns the exception being handled into a result code and leaves one trace record about it. A
// catch-all handler calls ManageException, which rethrows the current exception to find its type,
// passes it to the matching Trace function and returns the code for that type. The Trace functions
// share TraceWithPrefix, which opens the record, writes the prefix and commits.
// HandleConstructionException serves callers that have only a locator and must first ask it for a
// tracer.
constexpr char kConversionError[] = "<Exception display text conversion error>";

// Opens the record and writes the prefix; the caller writes the rest and commits.
template <class WriteBody>
void TraceWithPrefix(const TracerWithPrefix& target, WriteBody&& write_body) noexcept {
  TraceRecord record(target.tracer, kTraceError);
  // With no record open the body is not run, so no display text is built for nothing.
  if (!record) return;
  TraceStream stream(record);
  if (target.prefix) stream.WriteCString(target.prefix);
  write_body(stream);
  stream.Commit();
}

// Callers are noexcept, so failures end here as a fixed text instead of terminating the program.
void WriteDisplayText(TraceStream& stream, const Exception& exception) noexcept {
  try {
    const Exception::string_type text = exception.GetDisplayText();
    uint32_t bytes = 0;
    // A trial conversion: only its result matters and the byte count is dropped. Text that cannot
    // be converted is replaced as a whole, so no partial text reaches the record.
    if (CountMultiByteLength(text.data(), text.data() + text.size(), bytes) != 0) {
      stream.WriteCString(kConversionError);
      return;
    }
    stream.WriteString(text);
  } catch (...) {
    // what or the file could not be shown, or there was no memory for the text.
    stream.WriteCString(kConversionError);
  }
}

}  // namespace

// Writes the outermost exception first and then each nested one, as in "outer;middle;inner". A
// text that cannot be shown is replaced alone and the rest of the chain is still written.
void WriteExceptionChain(TraceStream& stream, const Exception& exception) noexcept {
  for (const Exception* at = &exception; at; at = at->GetNested()) {
    if (at != &exception) stream.WriteCString(";");
    WriteDisplayText(stream, *at);
  }
}

void TraceException(TracerWithPrefix target, const Exception& exception) noexcept {
  TraceWithPrefix(target, [&](TraceStream& stream) { WriteExceptionChain(stream, exception); });
}

// Writes a fixed word, as building a longer text could need the memory that has just run out.
void TraceBadAlloc(TracerWithPrefix target, const std::bad_alloc&) noexcept {
  TraceWithPrefix(target, [](TraceStream& stream) { stream.WriteCString("bad_alloc"); });
}

void TraceStdException(TracerWithPrefix target, const std::exception& exception) noexcept {
  TraceWithPrefix(target, [&](TraceStream& stream) { stream.WriteCString(exception.what()); });
}

ResultCode ManageException(TracerWithPrefix target) noexcept {
  // Called outside a handler there is nothing to rethrow; rethrowing would terminate.
  if (!std::current_exception()) return kResultUnknownException;
  // The first matching handler wins, so the order matters: the contract violations and
  // ResultCodeException must precede Exception, and bad_alloc must precede std::exception, or
  // their specific codes would be lost to kResultUnknownException.
  try {
    throw;
  } catch (const contract::RequireViolation& e) {
    TraceException(target, e);
    return kResultRequireViolation;
  } catch (const contract::InvariantViolation& e) {
    TraceException(target, e);
    return kResultInvariantViolation;
  } catch (const contract::EnsureViolation& e) {
    TraceException(target, e);
    return kResultEnsureViolation;
  } catch (const ResultCodeException& e) {
    TraceException(target, e);
    const ResultCode code = e.GetResultCode();
    // An exception carrying code 0 would read as success to the caller, so it is reported as
    // kResultUnexpected.
    return code == 0 ? kResultUnexpected : code;
  } catch (const Exception& e) {
    TraceException(target, e);
    return kResultUnknownException;
  } catch (const std::bad_alloc& e) {
    TraceBadAlloc(target, e);
    return kResultOutOfMemory;
  } catch (const std::exception& e) {
    TraceStdException(target, e);
    return kResultUnknownException;
  } catch (...) {
    // An object of an unknown type has no text to show, so it gets a code but no record.
    return kResultUnknownException;
  }
}

// Uses the same classification with an empty target, so the codes match those of the traced path.
ResultCode ManageExceptionSilently() noexcept {
  return ManageException({});
}

// Call it from inside a catch handler, since it classifies the current exception. A missing
// locator or tracer costs the record but not the code.
ResultCode HandleConstructionException(IServiceLocator* locator, const char* prefix) noexcept {
  objptr_t<ITracer> tracer;
  const ResultCode asked =
      locator ? locator->GetInterface(ITracer::kIid, 0, tracer.put_void()) : kResultInvalidArgument;
  if (Failed(asked)) {
    (void)tracer.detach();  // a failed request hands out no reference
    return ManageExceptionSilently();
  }
  if (!tracer) return ManageExceptionSilently();
  // The local pointer keeps the tracer referenced until the record is written.
  return ManageException({tracer.get(), prefix});
}

}  // namespace oru
