// iupdater.h - ulm::IUpdater, the service manager's entry for an update given as changed files
// per update category.
//
// Update re-reads the configuration that came from the named files and lets the updater
// re-create, verify and swap the services that changed. An update without files is a no-op.
// Thread safety: any thread; the service manager serialises what must not run twice at once.

#pragma once

#include "oru/iobject.h"
#include "oru/types/vector.h"
#include "ulm/update_category.h"

namespace ulm {

struct IUpdater : oru::IObject {
  static constexpr oru::iid_t kIid = 0x46bee3cb;

  [[nodiscard]] virtual oru::ResultCode Update(
      const oru::types::vector_t<UpdateCategory>& categories) = 0;

 protected:
  ~IUpdater() = default;
};

}  // namespace ulm
