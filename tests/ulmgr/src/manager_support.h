// manager_support.h - a service manager for the tests of its entry points: made on a test host
// through its factory, reachable from the host's locator as a host makes it (so that personal
// locators find the service configuration), and able to create services without Init2: the
// database takes the manager as its personal-locator factory and services are registered on it
// directly.
//
// The destructor undoes the cycles (host locator -> manager -> database -> manager) with
// Shutdown, so a test releases every service it holds first.
// Thread safety: as the manager; the fixture itself belongs to the test's thread.

#pragma once

#include <string>
#include <vector>

#include "oru/iobject_factory.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace oru_test {

struct ManagerHost {
  ManagerHost();
  ~ManagerHost();

  ulm::detail::Database& Db() { return manager->GetDatabase(); }
  // Lets the database load modules: a module manager of its own (through the host's locator)
  // and the shadow folder, which the first copy makes.
  void AddModules(const std::u16string& shadow_folder);
  // A runtime factory's service: the factory under the class id (registered once) and a
  // service of that class under the key.
  void AddFactoryService(oru::service_key_t key, oru::clsid_t clsid, oru::IObjectFactory* factory,
                         const char16_t* name, uint32_t flags = 0);
  // The manager's records of one level, without the prefix.
  std::vector<std::string> Texts(uint32_t level) const { return host.Texts(level, "ulm\t"); }
  // The manager's and its database's records of every level, prefix included, in order.
  std::vector<std::string> AllTexts() const;
  // Shuts the manager down now (the destructor then only releases it).
  oru::ResultCode Shutdown();

  UlmHost host;
  ulm::detail::ULMgr_Impl::Self* manager = nullptr;
  oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> modules;

 private:
  bool shut_down_ = false;
};

}  // namespace oru_test
