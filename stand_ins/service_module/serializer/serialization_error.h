// serialization_error.h - what a failed serialization of the service module hands out.
//
// Carries the failing result code and a text that names where the walk stopped (the field path
// and structure, or the node). Immutable after construction; any thread may read it.

#pragma once

#include "oru/iserializer.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"

namespace stand_in::service_module {

class SerializationError final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::ISerializationError> {
 public:
  SerializationError(oru::ResultCode code, oru::types::wstring_t text)
      : code_(code), text_(std::move(text)) {}

  oru::ResultCode GetResultCode() noexcept override { return code_; }
  oru::ResultCode GetDescription(oru::types::wstring_t* text) noexcept override;

 private:
  const oru::ResultCode code_;
  const oru::types::wstring_t text_;
};

}  // namespace stand_in::service_module
