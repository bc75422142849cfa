// ulm_test_support.h - what the tests of the service manager core share: a host (allocator,
// tracer, root locator with a file-system object), configuration records, entries with live
// instances and a service that answers IShutdown.
//
// Thread safety: as the stand-ins; the probe's log is guarded for the concurrency tests.

#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kvs/key_value_database.h"
#include "oru/inamed_lock.h"
#include "oru/ishutdown.h"
#include "oru/istorage.h"
#include "oru/ixml_storage_factory.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/file_system_object.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/stand_ins/key_value_storage/kvs_backend.h"
#include "tests/support/probe_interfaces.h"
#include "ulmgr/src/config_parser/component_record.h"
#include "ulmgr/src/ipersistent_manager.h"
#include "ulmgr/src/service_entry.h"

namespace oru_test {

struct UlmHost {
  UlmHost();
  ~UlmHost();

  // Registers the service module's named-lock factory (the copy linked into the test, so that
  // ProbeNamedLock sees its locks); the host has none until then.
  void AddNamedLocks();

  // The texts of the captured records of one level that begin with the prefix, without it.
  std::vector<std::string> Texts(uint32_t level, const std::string& prefix) const;
  // Every captured text (prefix included), in commit order.
  std::vector<std::string> AllTexts() const;

  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer;
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  oru::objptr_t<stand_in::host::FileSystemObject> files;
  oru::objptr_t<oru::INamedLockFactory> named_locks;
};

inline constexpr oru::service_key_t kNamedLocksKey = 0x7e5c0201;

// A persistent manager as the service manager makes it: over a key-value database (a real
// SQLite file in a temporary folder, or the in-memory twin) and its storage adapter, with the
// XML storage factory of the service module. Release every storage and data object first.
struct PersistentFixture {
  explicit PersistentFixture(UlmHost& host, bool sqlite = true);
  ~PersistentFixture();

  std::unique_ptr<KvsBackend> backend;
  oru::objptr_t<kvs::KeyValueDatabase> database;
  oru::objptr_t<oru::IXmlStorageFactory> xml;
  oru::objptr_t<oru::IStorage> adapter;
  oru::objptr_t<ulm::detail::IPersistentManager> manager;
};

ulm::detail::ComponentRecord MakeRecord(oru::service_key_t key, oru::clsid_t clsid,
                                        const std::u16string& name,
                                        const std::u16string& module = u"m.dll",
                                        const std::vector<oru::iid_t>& iids = {},
                                        const std::u16string& category = u"");

// A new entry for the lists' tests: name, key and a component with the class id and the iids
// (no component at all when clsid is 0).
oru::objptr_t<ulm::detail::ServiceEntry> MakeEntry(oru::service_key_t key,
                                                   const std::u16string& name,
                                                   oru::clsid_t clsid = 0,
                                                   const std::vector<oru::iid_t>& iids = {},
                                                   const std::u16string& category = u"");

// Gives the entry a live record of the instance (no module).
void MakeLive(ulm::detail::ServiceEntry& entry, oru::IObject* instance);

// A service instance that answers IShutdown (and IProbeA with its id): Shutdown appends the
// id to the log and answers the code given.
class ShutdownProbe final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, oru::IShutdown, IProbeA> {
 public:
  struct Log {
    std::mutex mutex;
    std::vector<const void*> calls;  // the IShutdown pointers, in call order
  };
  ShutdownProbe(int id, Log* log, oru::ResultCode answer = 0)
      : id_(id), log_(log), answer_(answer) {}

  oru::ResultCode Shutdown() override;
  int A() override { return id_; }
  oru::IShutdown* AsShutdown() { return this; }
  // References held by others than the caller's one.
  uint32_t Count() {
    AddRef();
    return Release();
  }

 private:
  int id_;
  Log* log_;
  oru::ResultCode answer_;
};

// The exception of class E that the call throws, or none (when it throws nothing; an exception
// of another class passes).
template <class E>
std::optional<E> CatchAs(const std::function<void()>& call) {
  try {
    call();
  } catch (const E& error) {
    return error;
  }
  return std::nullopt;
}

// The bytes of a stream, from its current position.
std::string ReadAll(oru::IIO* stream);

}  // namespace oru_test
