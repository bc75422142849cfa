// ipersonal_service_locator_factory.h - tarvik::service_manager::IPersonalServiceLocatorFactory,
// which makes the service locator that one service instance is created with.
//
// CreatePersonalLocator makes a locator for the service: its tracer carries the service's
// tracer prefix (and a tab; none when the prefix is empty), it answers the service's persistent
// storage and data, the objects of the dependency table for their interface id and key, and
// otherwise asks the host's locator, preferring the declared dependency keys where several
// services offer an interface. The new locator goes to *out with one reference.
// Thread safety: any thread.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/iservice_locator.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "tarvik/service_manager/service_id.h"

namespace tarvik::service_manager {

// An object that a personal locator answers itself for an interface id under a service key.
struct DependencyEntry {
  oru::iid_t iid = 0;
  oru::service_key_t key = 0;
  oru::objptr_t<oru::IObject> object;
};

struct IPersonalServiceLocatorFactory : oru::IObject {
  static constexpr oru::iid_t kIid = 0x28ad15c9;

  [[nodiscard]] virtual oru::ResultCode CreatePersonalLocator(
      const ServiceId& id, const oru::types::string_t& tracer_prefix,
      const oru::types::vector_t<DependencyEntry>& objects,
      const oru::types::vector_t<uint32_t>& dependency_keys, oru::IServiceLocator** out) = 0;

 protected:
  ~IPersonalServiceLocatorFactory() = default;
};

}  // namespace tarvik::service_manager
