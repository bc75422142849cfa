// handled_exception.h - the catch-all of the program's interface methods.
//
// Every public interface method runs its body in one try block ended by ORU_CATCH_ALL(source):
//
//   oru::ResultCode SettingsFilter::RegisterFilter(ISettingsFilterCallback* callback) {
//     try {
//       ...
//       return 0;
//     }
//     ORU_CATCH_ALL(this)
//   }
//
// The handler returns the code of the exception (oru::ManageException) after two level-300
// records on the source's tracer: the exception's text, then the method's qualified name,
// " handled exception; result: " and the result text of the code. The source is the object
// (`this`, when its GetTracer() is public), its tracer (`GetTracer()`), or a tracer holder.
// Out parameters stay as the body left them.
// Thread safety: runs on the handling thread; nothing is shared.

#pragma once

#include <type_traits>

#include "helpers/common/extract_method_name.h"
#include "oru/catch_all.h"

namespace tarvik::helpers {

// Call inside a catch handler. signature is the method's full signature text.
[[nodiscard]] oru::ResultCode TraceHandledException(oru::ITracer* tracer,
                                                    const char* signature) noexcept;

template <class Source>
requires(!std::is_convertible_v<Source, oru::ITracer*>) [[nodiscard]] oru::ResultCode
    TraceHandledException(Source&& source, const char* signature) noexcept {
  return TraceHandledException(oru::detail::TracerOf(std::forward<Source>(source)), signature);
}

}  // namespace tarvik::helpers

// Ends a try block of an interface method; see the top of this file. The compilers spell the
// return type in front of the name with its namespace, which is skipped so that the record
// names the method.
#define ORU_CATCH_ALL(source)                                              \
  catch (...) {                                                            \
    return ::tarvik::helpers::TraceHandledException(                       \
        (source), ::tarvik::helpers::SkipReturnType(__PRETTY_FUNCTION__)); \
  }
