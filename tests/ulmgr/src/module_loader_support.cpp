// module_loader_support.cpp - the shared fixtures of the module loading and shadow copy tests.

#include "tests/ulmgr/src/module_loader_support.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>

#include "helpers/common/exception.h"
#include "oru/exceptions.h"
#include "oru/object.h"
#include "oru/sync/scoped_critical_section.h"
#include "service_manager/source/module_manager.h"
#include "tests/support/test_paths.h"

namespace oru_test {

namespace {

namespace module_manager = tarvik::service_manager::module_manager;

}  // namespace

// Turns an oru exception into plain values a test can compare. Without a throw the result keeps
// its defaults, with thrown unset; an exception of another type passes through to the caller.
Thrown Catch(const std::function<void()>& operation) {
  Thrown thrown;
  try {
    operation();
  } catch (const oru::Exception& e) {
    thrown.thrown = true;
    thrown.what = e.what();
    thrown.file = e.GetFile() ? e.GetFile() : "";
    thrown.line = e.GetLine();
    // The texts are copied out, because the exception object ends with this handler.
    thrown.description.assign(e.description().data(), e.description().size());
    // The code and the object name exist just in certain classes, so each is filled in when the
    // cast succeeds and otherwise keeps its default.
    if (const auto* coded = dynamic_cast<const oru::ResultCodeException*>(&e)) {
      thrown.code = coded->GetResultCode();
    }
    if (const auto* named = dynamic_cast<const tarvik::helpers::NamedObjectError*>(&e)) {
      thrown.name.assign(named->GetObjectName().data(), named->GetObjectName().size());
    }
  }
  return thrown;
}

// Computes the digest with OpenSSL, as a reference independent of the code under test. Each byte
// gives its high digit first: 0xd4 becomes "d4".
std::string ReferenceMd5(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kDigits[digest[i] >> 4]);
    text.push_back(kDigits[digest[i] & 0xf]);
  }
  return text;
}

// Stops at the terminator, so the result has 32 characters for a full digest and is empty for a
// blank one. The cast loses nothing, as hexadecimal digits are ASCII.
std::string Narrow(const ulm::detail::DigestText& text) {
  std::string narrow;
  for (char16_t c : text) {
    if (c == u'\0') break;
    narrow.push_back(static_cast<char>(c));
  }
  return narrow;
}

// AcquireUsage expects the entry's usage lock to be held. The scoped lock is also let go when the
// load throws, so a test can use the entry again after a failure.
void Acquire(const ulm::detail::ModuleLoadRequest& request,
             std::unique_ptr<ulm::detail::ModuleUsage>& slot) {
  oru::ScopedCriticalSection lock(request.entry->UsageLock());
  ulm::detail::ModuleEntry::AcquireUsage(request, slot);
}

uint32_t Usages(ulm::detail::ModuleEntry& entry) {
  oru::ScopedCriticalSection lock(entry.UsageLock());
  return entry.UsageCountUnlocked();
}

// Creation yields a reference to the concrete object. The query takes a second one for the
// returned pointer, and the first is then released, so the caller holds the only one made here. If
// creation fails, the test is marked as failed and the result is null.
oru::objptr_t<module_manager::IModuleLoader> MakeModuleManager(oru::IServiceLocator* locator) {
  oru::objptr_t<module_manager::IModuleLoader> manager;
  oru::Object<module_manager::ModuleManager, oru::LocatorObjectFactory>* made = nullptr;
  EXPECT_EQ(oru::LocatorObjectFactory::CreateObject(&made, locator), 0);
  if (made) {
    EXPECT_EQ(made->QueryInterface(module_manager::IModuleLoader::kIid, manager.put_void()), 0);
    made->Release();
  }
  return manager;
}

ShadowHost::ShadowHost()
    : database(std::make_unique<ulm::detail::Database>(&host.locator)),
      manager(MakeModuleManager(&host.locator)) {
  database->SetModuleManager(manager.get());
  database->SetShadowFolder(oru::types::wstring_t(ShadowFolder().c_str()));
}

ShadowHost::~ShadowHost() {
  // The database goes before the module manager whose bare pointer it was given.
  database.reset();
  manager.reset();
}

// Just names the folder inside the temporary one; nothing here creates it.
std::u16string ShadowHost::ShadowFolder() const {
  return shadow.Wide("cache");
}

std::string ShadowHost::ShadowFile(const std::string& name) const {
  return shadow.native() + "/cache/" + name;
}

std::vector<std::string> ShadowHost::ShadowFiles() const {
  std::vector<std::string> names;
  std::error_code error;
  // With an error code passed in, a missing cache folder gives an empty list and no exception, so
  // tests can ask before the first copy is made.
  for (const auto& entry : std::filesystem::directory_iterator(shadow.native() + "/cache", error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting makes the list comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// The file name may contain a subfolder, such as "f0/m.dll", which must exist already. An existing
// file is overwritten, so a test can replace a module under the same path.
std::u16string ShadowHost::CopyModule(const std::string& module,
                                      const std::string& file_name) const {
  const std::string target = sources.native() + "/" + file_name;
  std::filesystem::copy_file(TestModulePath(module), target,
                             std::filesystem::copy_options::overwrite_existing);
  return sources.Wide(file_name);
}

std::u16string ShadowHost::WriteSource(const std::string& file_name,
                                       const std::string& bytes) const {
  sources.WriteFile(file_name, bytes);
  return sources.Wide(file_name);
}

ulm::detail::ShadowCopyJob ShadowHost::Job(const std::u16string& source_path,
                                           storage::IDataStorage* storage) const {
  ulm::detail::ShadowCopyJob job(*database);
  job.source_path = oru::types::wstring_t(source_path.c_str());
  job.storage = storage;
  return job;
}

// Each call makes a new ModuleEntry, so two requests for one path have separate usage counts and
// locks and share just the database. The factory is resolved by default; a test of a module
// without one clears that flag.
ulm::detail::ModuleLoadRequest ShadowHost::Request(const std::u16string& path, bool use_shadow_copy,
                                                   storage::IDataStorage* storage) {
  ulm::detail::ModuleLoadRequest request;
  request.database = database.get();
  request.entry = oru::objptr_t<ulm::detail::ModuleEntry>(
      new ulm::detail::ModuleEntry(oru::types::wstring_t(path.c_str()), storage));
  request.use_shadow_copy = use_shadow_copy;
  request.resolve_factory = true;
  return request;
}

oru::ResultCode FaultStream::Read(void* buffer, uint32_t size, uint32_t* read) {
  if (oru::Failed(this->read)) return this->read;
  // The position is capped at the size, so after a seek past the end nothing is left and the
  // unsigned subtraction can't wrap. With size 10 and position 8, a request for 16 bytes gives 2
  // zero bytes, and the next one gives 0 with success, which marks the end.
  const uint64_t left = this->size - std::min(position_, this->size);
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(left, size));
  std::fill_n(static_cast<uint8_t*>(buffer), n, uint8_t{0});
  position_ += n;
  *read = n;
  return 0;
}

oru::ResultCode FaultStream::Seek(uint32_t origin, int64_t offset, uint64_t* position) {
  if (oru::Failed(seek)) return seek;
  // Supports absolute seeks alone. A position past the end is accepted, and the new position is
  // reported back if the caller asked for it.
  if (origin != oru::kSeekBegin || offset < 0) return oru::kResultInvalidArgument;
  position_ = static_cast<uint64_t>(offset);
  if (position) *position = position_;
  return 0;
}

oru::ResultCode FaultStream::Tell(uint64_t* position) {
  *position = position_;
  return 0;
}

oru::ResultCode FaultStream::GetSize(uint64_t* out) {
  // A set failure code returns before the output is written, as in Read and Seek.
  if (oru::Failed(get_size)) return get_size;
  *out = size;
  return 0;
}

}  // namespace oru_test
