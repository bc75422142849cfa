// ulm_test_support.cpp - the shared fixtures of the service manager core's tests.

#include "tests/ulmgr/src/ulm_test_support.h"

#include <gtest/gtest.h>

#include <utility>

#include "helpers/key_value_storage/key_value_storage.h"
#include "oru/object.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "stand_ins/service_module/named_lock/named_lock.h"
#include "tests/ulmgr/src/config_parser/config_reader.h"
#include "ulmgr/src/component.h"
#include "ulmgr/src/personal_persistent_manager.h"

namespace oru_test {

// Builds what the tests run on: a host with a file system, a persistent manager over a real or
// in-memory database, and ready-made records and entries. Services are registered in the host's
// locator under fixed keys and taken out again when the host is destroyed. MakeEntry builds its
// component through MakeRecord, and MakeLive then turns such an entry into one with a running
// instance. The remaining helpers collect trace texts, log shutdown calls and read streams.
UlmHost::UlmHost() : files(new stand_in::host::FileSystemObject) {
  locator.RegisterService(storage::IFileSystem::kIid, storage::IFileSystem::kServiceKey,
                          files.get());
}

UlmHost::~UlmHost() {
  locator.UnregisterService(storage::IFileSystem::kServiceKey);
  // This key is unregistered whether or not AddNamedLocks ran, so tests need not keep track of it.
  locator.UnregisterService(kNamedLocksKey);
}

void UlmHost::AddNamedLocks() {
  using stand_in::service_module::NamedLockFactory;
  oru::Object<NamedLockFactory, oru::SimpleObjectFactory>* made = nullptr;
  EXPECT_EQ(oru::SimpleObjectFactory::CreateObject<NamedLockFactory>(&made), 0);
  // attach takes over the reference that CreateObject handed out instead of adding another, so the
  // factory is released with named_locks.
  named_locks = oru::objptr_t<oru::INamedLockFactory>::attach(made);
  locator.RegisterService(oru::INamedLockFactory::kIid, kNamedLocksKey, named_locks.get());
}

std::vector<std::string> UlmHost::Texts(uint32_t level, const std::string& prefix) const {
  std::vector<std::string> texts;
  for (const std::string& text : tracer.Texts(level)) {
    // With the prefix "ulm\t", the text "ulm\tfailed" comes back as "failed", while a text without
    // that prefix is left out.
    if (text.starts_with(prefix)) texts.push_back(text.substr(prefix.size()));
  }
  return texts;
}

std::vector<std::string> UlmHost::AllTexts() const {
  std::vector<std::string> texts;
  for (const auto& record : tracer.Records()) texts.push_back(record.text);
  return texts;
}

// Builds from the bottom up, since each layer needs the one before: the backend opens the
// database, the adapter joins the database with the XML factory, and the manager gets the database
// and the adapter. The steps are checked with EXPECT because the ASSERT macros return from the
// function, which a constructor does not allow.
PersistentFixture::PersistentFixture(UlmHost& host, bool sqlite)
    : backend(sqlite ? MakeSqliteBackend(&host.tracer) : MakeMemoryBackend(&host.tracer)) {
  EXPECT_EQ(backend->OpenPrimary("persistent", &database), oru::kResultNoError);
  xml = MakeXmlStorageFactory();
  EXPECT_EQ(tarvik::helpers::CreateKeyValueStorageAdapter(database.get(), xml.get(), &host.tracer,
                                                          adapter.put()),
            oru::kResultNoError);
  manager =
      ulm::detail::PersonalPersistentManager::Create(&host.locator, database.get(), adapter.get());
}

// Releases in the reverse order of construction, so that no layer outlives the one it was built
// on. The backend goes last, as a member destroyed after this body has run.
PersistentFixture::~PersistentFixture() {
  manager.reset();
  adapter.reset();
  xml.reset();
  database.reset();
}

ulm::detail::ComponentRecord MakeRecord(oru::service_key_t key, oru::clsid_t clsid,
                                        const std::u16string& name, const std::u16string& module,
                                        const std::vector<oru::iid_t>& iids,
                                        const std::u16string& category) {
  ulm::detail::ComponentRecord record;
  record.service_key = key;
  record.clsid = clsid;
  record.name = oru::types::wstring_t(name.c_str());
  record.module = oru::types::wstring_t(module.c_str());
  record.category = oru::types::wstring_t(category.c_str());
  record.dependencies_enabled = true;
  // Only the iid of each interface is set; the other fields keep their defaults. An empty list
  // gives a record without interfaces.
  for (oru::iid_t iid : iids) {
    tarvik::config::InterfaceInfo info;
    info.iid = iid;
    record.interfaces.push_back(info);
  }
  return record;
}

oru::objptr_t<ulm::detail::ServiceEntry> MakeEntry(oru::service_key_t key,
                                                   const std::u16string& name, oru::clsid_t clsid,
                                                   const std::vector<oru::iid_t>& iids,
                                                   const std::u16string& category) {
  oru::objptr_t<ulm::detail::Component> component;
  // With a clsid of 0 the component pointer stays empty and the entry is made without one; the
  // iids and the category are then ignored.
  if (clsid != 0) {
    component = ulm::detail::CreateComponent(MakeRecord(key, clsid, name, u"m.dll", iids, category),
                                             nullptr);
  }
  ulm::detail::ServiceEntry::Description description;
  description.name = oru::types::wstring_t(name.c_str());
  return oru::objptr_t<ulm::detail::ServiceEntry>(
      new ulm::detail::ServiceEntry(key, std::move(description), component.get()));
}

void MakeLive(ulm::detail::ServiceEntry& entry, oru::IObject* instance) {
  // The guard holds the entry's write lock until the function ends, so the live record is set
  // entirely under it.
  oru::lock_traits::WriteGuard guard(entry.Lock());
  entry.SetLiveUnlocked(std::make_unique<ulm::detail::LiveService>(instance, nullptr));
}

oru::ResultCode ShutdownProbe::Shutdown() {
  std::lock_guard<std::mutex> lock(log_->mutex);
  // The cast fixes which address is logged: an object with several interface bases can have a
  // different address for each, so the log must be compared with AsShutdown(), not with a pointer
  // to another base.
  log_->calls.push_back(static_cast<oru::IShutdown*>(this));
  return answer_;
}

std::string ReadAll(oru::IIO* stream) {
  std::string bytes;
  char buffer[256];
  uint32_t read = 0;
  // Ends at the first failed read or at a read of zero bytes, and returns what was gathered so
  // far; a failure therefore looks like the end of the stream. If every read fills the buffer when
  // it can, 600 bytes arrive as 256, 256 and 88, and a fourth read ends the loop.
  while (oru::Succeeded(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

}  // namespace oru_test
