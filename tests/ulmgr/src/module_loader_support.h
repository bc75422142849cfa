// module_loader_support.h - what the tests of module loading and shadow copies share: a service
// database with a real module manager and a shadow folder, source folders with copies of the
// test modules, the exception that an operation threw, and a stream whose calls fail on demand.
//
// Thread safety: one thread builds and destroys a host; the database and the manager inside it
// may be used from any thread, as in the library.

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "oru/iio.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"
#include "tests/support/temp_folder.h"
#include "tests/ulmgr/src/config_parser/config_reader.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/module_entry.h"
#include "ulmgr/src/shadow_copy.h"

namespace oru_test {

// What an operation threw: the exception's class, code, source position and texts.
struct Thrown {
  bool thrown = false;
  std::string what;
  oru::ResultCode code = 0;
  std::string file;
  int32_t line = 0;
  std::u16string description;  // as given, without the class's framing
  std::u16string name;         // a NamedObjectError's object name
};
Thrown Catch(const std::function<void()>& operation);

// The MD5 of the bytes as OpenSSL computes it in one call, in its text form.
std::string ReferenceMd5(const std::string& bytes);
std::string Narrow(const ulm::detail::DigestText& text);  // and Narrow(wstring_t): config_reader.h

// As the service database acquires a usage: under the entry's usage lock.
void Acquire(const ulm::detail::ModuleLoadRequest& request,
             std::unique_ptr<ulm::detail::ModuleUsage>& slot);
// The entry's count of usages, read under its usage lock.
uint32_t Usages(ulm::detail::ModuleEntry& entry);

// A module manager of its own, created through the locator (its allocator and tracer).
oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> MakeModuleManager(
    oru::IServiceLocator* locator);

struct ShadowHost {
  // A database whose shadow folder is shadow.native() + "/cache" (made on the first copy),
  // with a module manager of its own (created through the host's locator).
  ShadowHost();
  ~ShadowHost();

  // The shadow folder as the database has it, and a name inside it.
  std::u16string ShadowFolder() const;
  std::string ShadowFile(const std::string& name) const;
  // The names in the shadow folder, sorted; none when it does not exist.
  std::vector<std::string> ShadowFiles() const;

  // Copies tests/MODULE.dll into the source folder as FILE_NAME (wide path of the copy).
  std::u16string CopyModule(const std::string& module, const std::string& file_name) const;
  // Writes bytes into the source folder (wide path of the file).
  std::u16string WriteSource(const std::string& file_name, const std::string& bytes) const;

  // A job for a file of the file system (or a storage), as a module entry would make it.
  ulm::detail::ShadowCopyJob Job(const std::u16string& source_path,
                                 storage::IDataStorage* storage = nullptr) const;
  // A module entry over the path and the request that service creation makes for it.
  ulm::detail::ModuleLoadRequest Request(const std::u16string& path, bool use_shadow_copy,
                                         storage::IDataStorage* storage = nullptr);

  std::vector<std::string> Texts(uint32_t level) const { return host.Texts(level, "ulm_db\t"); }

  UlmHost host;
  TempFolder shadow;
  TempFolder sources;
  std::unique_ptr<ulm::detail::Database> database;
  oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> manager;
};

// A stream whose calls answer a failure when asked to; otherwise an empty stream of a chosen
// size (reads give zeros up to the size).
class FaultStream final : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IIO> {
 public:
  uint64_t size = 0;
  oru::ResultCode get_size = 0;
  oru::ResultCode seek = 0;
  oru::ResultCode read = 0;

  oru::ResultCode Read(void* buffer, uint32_t size, uint32_t* read) override;
  oru::ResultCode Write(const void*, uint32_t, uint32_t*) override {
    return oru::kResultNotSupported;
  }
  oru::ResultCode Seek(uint32_t origin, int64_t offset, uint64_t* position) override;
  oru::ResultCode Tell(uint64_t* position) override;
  oru::ResultCode GetSize(uint64_t* out) override;
  oru::ResultCode SetSize(uint64_t) override { return oru::kResultNotSupported; }
  oru::ResultCode Flush() override { return 0; }

 private:
  uint64_t position_ = 0;
};

}  // namespace oru_test
