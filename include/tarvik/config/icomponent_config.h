// icomponent_config.h - tarvik::config::IComponentConfig, the configured components: which
// offer an interface and how each is described.
//
// GetAvailableComponents replaces the vector's content by the class ids of the components that
// offer the interface id (0: every component), in ascending class-id order; GetComponentInfo
// describes one component (0x8000004c for an unknown class id). The fifth and sixth slots are
// not used by this system and answer 0x80000043.
// Thread safety: any thread; answers describe the configuration current at the call.

#pragma once

#include <cstdint>

#include "oru/iobject.h"
#include "oru/types/vector.h"
#include "tarvik/config/component_info.h"

namespace tarvik::config {

struct IComponentConfig : oru::IObject {
  static constexpr oru::iid_t kIid = 0x1cbfeb68;

  [[nodiscard]] virtual oru::ResultCode GetAvailableComponents(
      oru::iid_t iid, oru::types::vector_t<uint32_t>* out) = 0;
  [[nodiscard]] virtual oru::ResultCode GetComponentInfo(oru::clsid_t clsid,
                                                         ComponentInfo* out) = 0;
  [[nodiscard]] virtual oru::ResultCode NotImplemented5() = 0;
  [[nodiscard]] virtual oru::ResultCode NotImplemented6() = 0;

 protected:
  ~IComponentConfig() = default;
};

}  // namespace tarvik::config
