// descriptor_list.h - a meta object that answers oru::IDescriptorSource over a fixed list of
// descriptors, as a module that defines structures offers one to the descriptor registry.
// Immutable after construction; any thread may ask it. Reference counted (SimpleObjectBase).

#pragma once

#include <initializer_list>
#include <vector>

#include "oru/imeta_registry.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"

namespace oru_test {

class DescriptorList final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IDescriptorSource> {
 public:
  explicit DescriptorList(std::initializer_list<const oru::SerObjDescriptor*> descriptors)
      : descriptors_(descriptors) {}

  oru::ResultCode GetDescriptor(uint32_t serid, const oru::SerObjDescriptor** out) override {
    for (const oru::SerObjDescriptor* descriptor : descriptors_) {
      if (descriptor->serid == serid) {
        *out = descriptor;
        return oru::kResultNoError;
      }
    }
    return oru::kResultNotFound;
  }

 private:
  const std::vector<const oru::SerObjDescriptor*> descriptors_;
};

}  // namespace oru_test
