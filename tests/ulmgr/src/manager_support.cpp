/*
 * Creates a service manager through its object factory and lets a test drive it without Init2. The
 * constructor makes the manager its own database's personal locator factory and adds it to the
 * host's locator; AddModules and AddFactoryService then set up that same database. Destruction
 * goes the other way, and shut_down_ keeps a Shutdown made by the test from being followed by a
 * second one. When creation fails, manager stays null, which the constructor and destructor check
 * before using it.
 */
#include "tests/ulmgr/src/manager_support.h"

#include <gtest/gtest.h>

#include "oru/object.h"
#include "tests/ulmgr/src/creation_support.h"
#include "tests/ulmgr/src/module_loader_support.h"

namespace oru_test {

ManagerHost::ManagerHost() {
  const oru::ResultCode made =
      oru::LocatorObjectFactory::CreateObject<ulm::detail::ULMgr_Impl>(&manager, &host.locator);
  EXPECT_EQ(made, 0);
  if (!manager) return;
  Db().SetPersonalLocatorFactory(manager);
  EXPECT_EQ(host.locator.AddLocator(static_cast<oru::IServiceLocator*>(manager)), 0);
}

ManagerHost::~ManagerHost() {
  if (!manager) return;
  (void)host.locator.RemoveLocator(static_cast<oru::IServiceLocator*>(manager));
  if (!shut_down_) (void)manager->Shutdown();
  manager->Release();
  // Released after the manager, whose database was handed this module manager as a bare pointer.
  modules.reset();
}

void ManagerHost::AddModules(const std::u16string& shadow_folder) {
  modules = MakeModuleManager(&host.locator);
  if (!modules) return;
  Db().SetModuleManager(modules.get());
  Db().SetShadowFolder(oru::types::wstring_t(shadow_folder.c_str()));
}

oru::ResultCode ManagerHost::Shutdown() {
  shut_down_ = true;
  return manager->Shutdown();
}

void ManagerHost::AddFactoryService(oru::service_key_t key, oru::clsid_t clsid,
                                    oru::IObjectFactory* factory, const char16_t* name,
                                    uint32_t flags) {
  oru_test::AddFactoryService(Db(), key, clsid, factory, name, flags);
}

std::vector<std::string> ManagerHost::AllTexts() const {
  std::vector<std::string> texts;
  for (const std::string& text : host.AllTexts()) {
    if (text.starts_with("ulm\t") || text.starts_with("ulm_db\t")) texts.push_back(text);
  }
  return texts;
}

}  // namespace oru_test
