// The service manager as a host meets it: the core made by the built library's own factory,
// initialised over the sample configurations with a SQLite persistent storage, services of real
// test modules reached by key and by interface, persistent data written, Shutdown, and the same
// again over the reopened storage. Everything the host lent is returned at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "oru/ipersistent_storage.h"
#include "oru/ishutdown.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/util/storage.h"
#include "stand_ins/host/loaded_module.h"
#include "tarvik/service_manager/module_manager/imodule_loader.h"
#include "tests/modules/sample_services/sample_services.h"
#include "tests/modules/shutdown_probe/shutdown_probe.h"
#include "tests/support/probe_interfaces.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_paths.h"
#include "tests/ulmgr/src/init_support.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulm/detail/persistent_storage_accessor.h"
#include "ulm/iservice_manager_initializer.h"

namespace ulm::detail {
namespace {

using oru::types::wstring_t;
using oru_test::shutdown_probe::IShutdownObserver;
namespace sample = oru_test::sample_services;

constexpr oru::clsid_t kCoreClsid = 0x9b8ee6ed;
constexpr oru::clsid_t kModuleManagerClsid = 0x7391fddd;
constexpr oru::service_key_t kProbeKey = oru_test::shutdown_probe::kShutdownProbeClsid;
constexpr char kNotes[] = "e2e.notes";
// A value that must never reach a trace.
constexpr char kSecret[] = "s3cr3t-e2e-7e5c";

// Records each shutdown of the probe, and lets go of the probe that the host held until then.
class ShutdownLog final : public oru::SimpleObjectBase<oru::NoServiceStrategy, IShutdownObserver> {
 public:
  void OnShutdown(int, uint32_t stored) override {
    oru::objptr_t<oru_test::IProbeA> released;
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(stored);
    released = std::move(held);
  }
  std::mutex mutex;
  std::vector<uint32_t> calls;  // what each shutdown stored
  oru::objptr_t<oru_test::IProbeA> held;
};

class EndToEnd : public ::testing::Test {
 protected:
  EndToEnd() : log_(new ShutdownLog) {
    host_.AddNamedLocks();
    host_.locator.RegisterService(IShutdownObserver::kIid,
                                  oru_test::shutdown_probe::kShutdownObserverKey, log_.get());
    // Module paths are relative to their configuration file.
    const std::string module =
        std::filesystem::relative(oru_test::TestModulePath("shutdown_probe"), product_.native())
            .string();
    product_.WriteFile("probe.ulm",
                       "<ulm>\n  <component clsid=\"0x7e5c2001\" name=\"e2e.shutdown_probe\" "
                       "module=\"" +
                           module.substr(0, module.size() - 4) +
                           "\">\n    <interface iid=\"0x7e570001\" name=\"IProbeA\"/>\n"
                           "  </component>\n</ulm>\n");
  }
  ~EndToEnd() override {
    host_.locator.UnregisterService(oru_test::shutdown_probe::kShutdownObserverKey);
  }

  // One life of the core: made, initialised, used, shut down and released. `run` is 1 or 2.
  void Live(int run) {
    stand_in::host::LoadedModule library(oru_test::ServiceLayerModulePath());
    ASSERT_TRUE(library.ok()) << library.error();
    oru::objptr_t<IServiceManagerInitializer> core;
    ASSERT_EQ(library.CreateInstance(&host_.locator, kCoreClsid, IServiceManagerInitializer::kIid,
                                     core.put_void()),
              0);
    oru::objptr_t<tarvik::service_manager::module_manager::IModuleLoader> modules;
    ASSERT_EQ(library.CreateInstance(&host_.locator, kModuleManagerClsid,
                                     tarvik::service_manager::module_manager::IModuleLoader::kIid,
                                     modules.put_void()),
              0);
    oru::objptr_t<kvs::KeyValueDatabase> database;
    ASSERT_EQ(backend_->OpenPrimary("persistent", &database), 0);
    oru::objptr_t<oru::IServiceLocator> locator;
    ASSERT_EQ(core->QueryInterface(oru::IServiceLocator::kIid, locator.put_void()), 0);
    // Without the product facade, the host's locator reaches the core itself.
    ASSERT_EQ(host_.locator.AddLocator(locator.get()), 0);

    oru::types::vector_t<wstring_t> files;
    for (const std::string& file : {oru_test::ConfigurationsDir() + "/core/ulm.config",
                                    oru_test::ConfigurationsDir() + "/sample/services.ulm"}) {
      files.push_back(wstring_t(oru_test::Wide(file).c_str()));
    }
    files.push_back(wstring_t(product_.Wide("probe.ulm").c_str()));
    ASSERT_EQ(core->Init2(wstring_t(oru_test::kServiceModule), files, wstring_t(),
                          wstring_t(product_.Wide("cache").c_str()), modules.get(),
                          fixture_xml_.get(), database.get()),
              0)
        << Dump();

    {
      oru::objptr_t<oru_test::IProbeA> greeter, relay, probe;
      oru::objptr_t<oru_test::IProbeB> counter;
      ASSERT_EQ(
          locator->GetInterface(oru_test::IProbeA::kIid, sample::kGreeterKey, greeter.put_void()),
          0);
      EXPECT_EQ(greeter->A(), sample::kGreeterAnswer);
      // By interface alone: the one service that offers it.
      ASSERT_EQ(locator->GetInterface(oru_test::IProbeB::kIid, 0, counter.put_void()), 0);
      EXPECT_GE(counter->B(), 1);
      // The relay reaches the greeter through its personal locator.
      ASSERT_EQ(locator->GetInterface(oru_test::IProbeA::kIid, sample::kRelayKey, relay.put_void()),
                0);
      EXPECT_EQ(relay->A(), sample::kGreeterAnswer + 1);
      ASSERT_EQ(locator->GetInterface(oru_test::IProbeA::kIid, kProbeKey, probe.put_void()), 0);
      // Shutdown frees first what nobody holds; only a service still in use meets its IShutdown.
      // The host holds this one until it is told of the shutdown. (One still held after
      // Shutdown would keep the manager alive through its personal locator.)
      log_->held = std::move(probe);

      oru::objptr_t<IPersistentStorageAccessor> accessor;
      ASSERT_EQ(
          locator->GetInterface(IPersistentStorageAccessor::kIid, kCoreClsid, accessor.put_void()),
          0);
      oru::objptr_t<oru::IPersistentStorage> notes;
      ASSERT_EQ(accessor->GetPersistentStorage(wstring_t(u"e2e.notes"), notes.put()), 0);
      oru::objptr_t<oru::IPersistentStorage> probe_data;
      ASSERT_EQ(accessor->GetPersistentStorage(wstring_t(u"e2e.shutdown_probe"), probe_data.put()),
                0);
      uint32_t shutdowns = 0;
      if (run == 1) {
        oru::util::helpers::WriteValue<uint32_t>(notes.get(), "answer", 42);
        oru::util::helpers::WriteValue<oru::types::string_t>(notes.get(), "secret",
                                                             oru::types::string_t(kSecret));
        EXPECT_FALSE(oru::util::helpers::ReadValueIfExists(
            probe_data.get(), oru_test::shutdown_probe::kShutdownsValue, shutdowns));
      } else {
        EXPECT_EQ(oru::util::helpers::ReadValue<uint32_t>(notes.get(), "answer"), 42u);
        EXPECT_EQ(oru::util::helpers::ReadValue<oru::types::string_t>(notes.get(), "secret"),
                  oru::types::string_t(kSecret));
        // What the probe stored at the first run's Shutdown.
        EXPECT_EQ(oru::util::helpers::ReadValue<uint32_t>(
                      probe_data.get(), oru_test::shutdown_probe::kShutdownsValue),
                  1u);
      }
    }

    oru::objptr_t<oru::IShutdown> shutdown;
    ASSERT_EQ(core->QueryInterface(oru::IShutdown::kIid, shutdown.put_void()), 0);
    EXPECT_EQ(shutdown->Shutdown(), 0);
    // Each run's probe was shut down once, and counted on from what the last run stored.
    EXPECT_EQ(log_->calls, Expected(run));
    EXPECT_FALSE(log_->held);
    ASSERT_EQ(host_.locator.RemoveLocator(locator.get()), 0);
    shutdown.reset();
    locator.reset();
    modules.reset();
    EXPECT_EQ(Destroyed(), run - 1);
    core.reset();  // the last reference
    EXPECT_EQ(Destroyed(), run);
    database.reset();
    EXPECT_EQ(library.can_unload()(), 0);
  }

  static std::vector<uint32_t> Expected(int run) {
    std::vector<uint32_t> calls;
    for (int i = 1; i <= run; ++i) calls.push_back(static_cast<uint32_t>(i));
    return calls;
  }
  // The trace so far, for a failure's message.
  std::string Dump() const {
    std::string all;
    for (const std::string& text : host_.AllTexts()) all += text + "\n";
    return all;
  }
  int Destroyed() const {
    const auto texts = host_.AllTexts();
    return static_cast<int>(std::count(texts.begin(), texts.end(), "ulm\tULM destroyed"));
  }

  oru_test::UlmHost host_;
  oru_test::TempFolder product_;
  oru::objptr_t<ShutdownLog> log_;
  std::unique_ptr<oru_test::KvsBackend> backend_ = oru_test::MakeSqliteBackend(&host_.tracer);
  oru::objptr_t<oru::IXmlStorageFactory> fixture_xml_ = oru_test::MakeXmlStorageFactory();
};

TEST_F(EndToEnd, TwoLivesOverOnePersistentStorage) {
  Live(1);
  if (HasFatalFailure()) return;
  Live(2);
  if (HasFatalFailure()) return;
  // Paths are traced; what the storage holds never is.
  const auto texts = host_.AllTexts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
    return text.find("probe.ulm") != std::string::npos;
  }));
  for (const std::string& text : texts) EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
  fixture_xml_.reset();
  EXPECT_EQ(host_.allocator.LiveBlocks(), 0u);
}

}  // namespace
}  // namespace ulm::detail
