// init_support.h - a service manager to initialise, over a temporary product folder: the host
// of ulm_test_support.h with an update-events source, the service module's XML storage factory,
// a module manager, and a key-value storage of the in-memory twin that calls can be failed in.
//
// Thread safety: one test thread.

#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvs/key_value_database.h"
#include "oru/ixml_storage_factory.h"
#include "oru/objptr.h"
#include "stand_ins/host/update_events_source.h"
#include "stand_ins/key_value_storage/faulty_database.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"
#include "tests/support/temp_folder.h"
#include "tests/ulmgr/src/config_parser/config_reader.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/ulmgr_impl.h"

namespace oru_test {

inline constexpr char16_t kServiceModule[] = u"\\opt\\product\\zt_service.dll";
inline constexpr oru::service_key_t kEventsSourceKey = 0x7e5c0302;

// A configuration file of one component (key = class id) with a module that is never loaded.
std::string Config(uint32_t key, const std::string& name);

class InitFixture : public ::testing::Test {
 public:
  InitFixture();
  ~InitFixture() override;

  // Shuts the manager down, releases it and makes a new one.
  void Recreate();
  // Opens the key-value storage that Init2 gets when asked to (faulty_ over the in-memory twin).
  void OpenPersistentStorage();
  std::u16string Path(const std::string& name) const { return product_.Wide(name); }
  void MakeFolder(const std::string& name) const;
  // Init2 with the fixture's module manager and XML storage factory, and the key-value storage
  // (storage_override_ when set) when with_storage is set.
  oru::ResultCode Init2(const std::vector<std::u16string>& files, const std::u16string& bases,
                        const std::u16string& cache, bool with_storage = false);
  // References held on the manager.
  uint32_t RefCount();

  UlmHost host_;
  TempFolder product_;
  oru::objptr_t<stand_in::host::UpdateEventsSource> events_;
  oru::objptr_t<oru::IXmlStorageFactory> xml_;
  oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> module_manager_;
  std::unique_ptr<KvsBackend> backend_;
  oru::objptr_t<stand_in::key_value_storage::FaultyDatabase> faulty_;
  oru::objptr_t<kvs::KeyValueDatabase> storage_override_;
  ulm::detail::ULMgr_Impl::Self* manager_ = nullptr;
};

}  // namespace oru_test
