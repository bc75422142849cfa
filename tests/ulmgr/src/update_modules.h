// update_modules.h - the update suite's test modules as its tests meet them: update_control.dll
// loaded, a control made and registered with the host's locator, the paths of the builds of
// update_service.dll, and the suite's update category.
//
// The fixture holds the control module loaded and the control registered under
// kUpdateControlKey for its lifetime; instances of update_service.dll that the locator reaches
// keep a reference to the control, so release them before the fixture goes (the control's code
// leaves with its module).
// Thread safety: one thread makes and ends the fixture; the control may be used from any.

#pragma once

#include <string>
#include <vector>

#include "oru/objptr.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/service_locator.h"
#include "tests/modules/update_control/update_control.h"

namespace oru_test {

using update_control::IUpdateControl;
using update_control::UpdateEvent;
using update_control::UpdatePoint;

// The update category of the suite's services and updates.
inline constexpr char16_t kUpdateCategory[] = u"update_test";

// A full system path of a build of update_service.dll: "v1", "v2" or "v2_unloadable".
std::string UpdateServicePath(const std::string& build);

class UpdateModules {
 public:
  explicit UpdateModules(stand_in::host::ServiceLocator& locator);
  ~UpdateModules();
  UpdateModules(const UpdateModules&) = delete;
  UpdateModules& operator=(const UpdateModules&) = delete;

  // Null when the control module could not be loaded (the test has failed then).
  IUpdateControl* control() const { return control_.get(); }
  // The log so far; of one point only.
  std::vector<UpdateEvent> Events() const;
  std::vector<UpdateEvent> Events(UpdatePoint point) const;

 private:
  stand_in::host::ServiceLocator& locator_;
  stand_in::host::LoadedModule module_;
  oru::objptr_t<IUpdateControl> control_;
};

}  // namespace oru_test
