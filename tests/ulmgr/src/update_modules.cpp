// update_modules.cpp - the control module loaded and its control registered.

#include "tests/ulmgr/src/update_modules.h"

#include <gtest/gtest.h>

#include <utility>

#include "oru/result.h"
#include "tests/support/test_paths.h"

namespace oru_test {

// Makes the control from the update_control module reachable through the host's locator while a
// fixture lives, and reads back its log of events. The constructor creates the control and
// registers it, both Events forms copy the log out, and the destructor withdraws the registration
// before dropping the reference.
std::string UpdateServicePath(const std::string& build) {
  return TestModulePath("update/" + build + "/update_service");
}

UpdateModules::UpdateModules(stand_in::host::ServiceLocator& locator)
    : locator_(locator), module_(TestModulePath("update_control")) {
  EXPECT_TRUE(module_.ok()) << module_.error();
  EXPECT_EQ(module_.CreateInstance(&locator_, update_control::kUpdateControlClsid,
                                   IUpdateControl::kIid, control_.put_void()),
            oru::kResultNoError);
  if (control_) {
    locator_.RegisterService(IUpdateControl::kIid, update_control::kUpdateControlKey,
                             control_.get());
  }
}

UpdateModules::~UpdateModules() {
  locator_.UnregisterService(update_control::kUpdateControlKey);
  control_.reset();
}

std::vector<UpdateEvent> UpdateModules::Events() const {
  std::vector<UpdateEvent> events;
  if (!control_) return events;
  const uint32_t count = control_->EventCount();
  // The count is read once, so events logged during the loop wait for the next call.
  for (uint32_t i = 0; i < count; ++i) {
    UpdateEvent event;
    if (oru::Succeeded(control_->GetEvent(i, &event))) events.push_back(event);
  }
  return events;
}

std::vector<UpdateEvent> UpdateModules::Events(UpdatePoint point) const {
  std::vector<UpdateEvent> events;
  // Events() returns a copy that lives until the loop ends, so its entries can be moved out.
  for (UpdateEvent& event : Events()) {
    if (event.point == point) events.push_back(std::move(event));
  }
  return events;
}

}  // namespace oru_test
