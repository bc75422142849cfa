// serialization_error.cpp - the description of a failed serialization.

#include "stand_ins/service_module/serializer/serialization_error.h"

#include "oru/catch_all.h"
#include "oru/result.h"

namespace stand_in::service_module {

oru::ResultCode SerializationError::GetDescription(oru::types::wstring_t* text) noexcept {
  try {
    if (!text) return oru::kResultInvalidArgument;
    *text = text_;
    return oru::kResultNoError;
  }
  ORU_CATCH_ALL_SILENTLY()
}

}  // namespace stand_in::service_module
