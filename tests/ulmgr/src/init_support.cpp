// init_support.cpp - the fixture of the service manager's initialisation tests.

#include "tests/ulmgr/src/init_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "oru/object.h"
#include "oru/result.h"
#include "tests/ulmgr/src/module_loader_support.h"

namespace oru_test {

// The key is written as the class id in eight hexadecimal digits, so key 1 gives 0x00000001: ten
// characters and the terminator, which fit the buffer of 16. The name goes into the attribute
// unescaped, so it must not hold quotes, ampersands or angle brackets.
std::string Config(uint32_t key, const std::string& name) {
  char clsid[16];
  std::snprintf(clsid, sizeof clsid, "0x%08x", key);
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ulm>\n  <component clsid=\"") +
         clsid + "\" name=\"" + name + "\" module=\"never_loaded\">\n" +
         "    <interface iid=\"0x7e570001\" name=\"IProbeA\"/>\n  </component>\n</ulm>\n";
}

InitFixture::InitFixture()
    : events_(stand_in::host::UpdateEventsSource::Create()), xml_(MakeXmlStorageFactory()) {
  // The events source is on the locator before the manager is created from that same locator.
  host_.locator.RegisterService(updater::IUpdateEventsSource::kIid, kEventsSourceKey,
                                events_.get());
  module_manager_ = MakeModuleManager(&host_.locator);
  EXPECT_EQ(
      oru::LocatorObjectFactory::CreateObject<ulm::detail::ULMgr_Impl>(&manager_, &host_.locator),
      0);
}

// The manager is a bare pointer with one reference owned by the fixture. It is shut down and
// released first, while the storage, the module manager and the events source it may have been
// given still exist.
InitFixture::~InitFixture() {
  if (manager_) {
    (void)manager_->Shutdown();
    manager_->Release();
  }
  faulty_.reset();
  storage_override_.reset();
  backend_.reset();
  module_manager_.reset();
  host_.locator.UnregisterService(kEventsSourceKey);
}

void InitFixture::Recreate() {
  if (manager_) {
    (void)manager_->Shutdown();
    manager_->Release();
    // Cleared before the new creation, so that if this fails the destructor doesn't release the
    // old manager a second time.
    manager_ = nullptr;
  }
  ASSERT_EQ(
      oru::LocatorObjectFactory::CreateObject<ulm::detail::ULMgr_Impl>(&manager_, &host_.locator),
      0);
}

void InitFixture::OpenPersistentStorage() {
  // The wrapper goes before the backend is replaced, because it wraps a database opened from the
  // old backend.
  faulty_.reset();
  backend_ = MakeMemoryBackend(&host_.tracer);
  oru::objptr_t<kvs::KeyValueDatabase> db;
  ASSERT_EQ(backend_->OpenPrimary("persistent", &db), oru::kResultNoError);
  faulty_ = stand_in::key_value_storage::FaultyDatabase::Wrap(db.get());
}

void InitFixture::MakeFolder(const std::string& name) const {
  std::filesystem::create_directories(product_.native() + "/" + name);
}

oru::ResultCode InitFixture::Init2(const std::vector<std::u16string>& files,
                                   const std::u16string& bases, const std::u16string& cache,
                                   bool with_storage) {
  oru::types::vector_t<oru::types::wstring_t> list;
  for (const auto& file : files) list.push_back(oru::types::wstring_t(file.c_str()));
  kvs::KeyValueDatabase* storage = nullptr;
  // The override wins over faulty_. If neither has been set, Init2 gets null even though
  // with_storage is true.
  if (with_storage) storage = storage_override_ ? storage_override_.get() : faulty_.get();
  return manager_->Init2(oru::types::wstring_t(kServiceModule), list,
                         oru::types::wstring_t(bases.c_str()), oru::types::wstring_t(cache.c_str()),
                         module_manager_.get(), xml_.get(), storage);
}

// The count includes the fixture's own reference; the one taken here is given back before the
// value is returned.
uint32_t InitFixture::RefCount() {
  manager_->AddRef();
  return manager_->Release();
}

}  // namespace oru_test
