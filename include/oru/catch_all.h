// catch_all.h - turning the exception being handled into a result code, with level-300 records.
//
// No exception leaves an interface method, a factory or a callback: its catch-all handler calls
// one of these functions, which rethrow the current exception to classify it:
//   RequireViolation 0x80000073, InvariantViolation 0x80000074, EnsureViolation 0x80000075,
//   ResultCodeException and descendants: their code (0 becomes 0x80000040),
//   any other oru::Exception 0x80000072, std::bad_alloc 0x80000041,
//   any other std::exception 0x80000072, anything else 0x80000072.
// On the way one record is written at level 300 on the target's tracer: the prefix, then the
// display texts of the exception chain separated by ";", or "bad_alloc", or the what text of a
// standard exception; nothing for any other thrown value. A failure while building that text
// drops the text (or writes "<Exception display text conversion error>" for one display text)
// and never changes the code. Every function here must be called inside a catch handler.
// Thread safety: everything runs on the handling thread; nothing is shared.
//
// An interface method of the program uses ORU_CATCH_ALL (helpers/common/handled_exception.h);
// code without a tracer ends its try block with ORU_CATCH_ALL_SILENTLY().

#pragma once

#include <exception>
#include <new>
#include <type_traits>
#include <utility>

#include "oru/exception.h"
#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/result_code.h"

namespace oru {

class TraceStream;

// Where a handled exception is traced: a tracer (may be null) and a prefix (may be null).
struct TracerWithPrefix {
  ITracer* tracer = nullptr;
  const char* prefix = nullptr;
};

[[nodiscard]] ResultCode ManageException(TracerWithPrefix target) noexcept;
// The same codes without any record.
[[nodiscard]] ResultCode ManageExceptionSilently() noexcept;
// For factories: traces on the locator's tracer when it has one (prefix "Exception during object
// construction: " by convention), silently otherwise.
[[nodiscard]] ResultCode HandleConstructionException(IServiceLocator* locator,
                                                     const char* prefix) noexcept;

// One level-300 record each; nothing when the tracer is null or does not take the level.
void TraceException(TracerWithPrefix target, const Exception& exception) noexcept;
void TraceBadAlloc(TracerWithPrefix target, const std::bad_alloc& exception) noexcept;
void TraceStdException(TracerWithPrefix target, const std::exception& exception) noexcept;
// The display texts of the exception and of each nested one, separated by ";".
void WriteExceptionChain(TraceStream& stream, const Exception& exception) noexcept;

namespace detail {
// The tracer of a source: a tracer pointer or holder, or an object (or pointer to one) whose
// GetTracer() gives one.
template <class Source>
ITracer* TracerOf(Source&& source) noexcept {
  using T = std::remove_cvref_t<Source>;
  if constexpr (std::is_convertible_v<Source, ITracer*>) {
    return source;
  } else if constexpr (std::is_same_v<T, objptr_t<ITracer>>) {
    return source.get();
  } else if constexpr (std::is_pointer_v<T>) {
    return source ? TracerOf(*source) : nullptr;
  } else {
    return TracerOf(source.GetTracer());
  }
}
}  // namespace detail

// ManageException with the tracer that the object keeps for itself, held for the call.
template <class Object>
[[nodiscard]] ResultCode ManageObjectException(Object&& object,
                                               const char* prefix = nullptr) noexcept {
  const objptr_t<ITracer> tracer(detail::TracerOf(std::forward<Object>(object)));
  return ManageException({tracer.get(), prefix});
}

}  // namespace oru

// Ends a try block: every exception becomes its result code, without a record.
#define ORU_CATCH_ALL_SILENTLY()             \
  catch (...) {                              \
    return ::oru::ManageExceptionSilently(); \
  }
