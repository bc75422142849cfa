// ser_descriptor_impl.cpp - the silent exception conversion of the vector helpers.

#include "oru/ser_descriptor_impl.h"

#include <new>

namespace oru::detail {

ResultCode VectorHelperExceptionCode() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return kResultOutOfMemory;
  } catch (...) {
    return kResultUnknownException;
  }
}

}  // namespace oru::detail
