// local_service_registry_concurrency_test.cpp - lookups on many threads while another thread
// registers and unregisters, on the framework's registry and on the local one alike.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "helpers/common/local_service_registry.h"
#include "oru/object.h"
#include "oru/result.h"
#include "oru/service_registry.h"
#include "oru/simple_object_base.h"
#include "tests/support/probe_interfaces.h"

namespace {

using oru_test::IProbeA;

class Answering final : public oru::SimpleObjectBase<oru::NoServiceStrategy, IProbeA> {
 public:
  explicit Answering(int answer) : answer_(answer) {}
  int A() override { return answer_; }
  uint32_t Count() {
    AddRef();
    return Release();
  }

 private:
  const int answer_;
};

oru::types::vector_t<oru::iid_t> OnlyA() {
  oru::types::vector_t<oru::iid_t> ids;
  ids.push_back(IProbeA::kIid);
  return ids;
}

template <class T>
class RegistryUnderConcurrency : public ::testing::Test {};

using RegistryTypes =
    ::testing::Types<oru::ServiceRegistry, tarvik::facade::base_services::LocalServiceRegistry>;
TYPED_TEST_SUITE(RegistryUnderConcurrency, RegistryTypes);

// Keys 2 to 9 come and go; key 1 stays registered except while the writer clears the registry
// and registers it again (an odd `clearing` count). Every lookup sees either the service of its
// key or a clean miss, key 0 the service of key 1, and every reference taken is given back.
TYPED_TEST(RegistryUnderConcurrency, LookupsMeetRegistrationsAndRemovals) {
  oru::Object<TypeParam, oru::SimpleObjectFactory>* registry = nullptr;
  ASSERT_EQ(oru::SimpleObjectFactory::CreateObject(&registry), 0);
  constexpr int kKeys = 9;
  std::vector<oru::objptr_t<Answering>> services;
  for (int key = 1; key <= kKeys; ++key) services.emplace_back(new Answering(key));
  const uint32_t idle = services[0]->Count();
  ASSERT_EQ(registry->RegisterService(1, OnlyA(), services[0].get()), 0);

  constexpr int kReaders = 4;
  constexpr int kRounds = 10000;
  std::atomic<bool> writing{true};
  std::atomic<int> clearing{0};
  std::atomic<int> wrong{0};
  std::atomic<long> hits{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      oru::IServiceLocator* locator = registry;
      for (int i = 0; writing.load() || i < kRounds; ++i) {
        const oru::service_key_t key = static_cast<oru::service_key_t>((i + r) % (kKeys + 1));
        void* out = reinterpret_cast<void*>(0x5e57);
        const int before = clearing.load();
        const oru::ResultCode code = locator->GetInterface(IProbeA::kIid, key, &out);
        const bool key_one_held = before % 2 == 0 && clearing.load() == before;
        if (code == 0) {
          auto* found = static_cast<IProbeA*>(out);
          if (found->A() != static_cast<int>(key == 0 ? 1 : key)) ++wrong;
          found->Release();
          ++hits;
        } else if (code != oru::kResultInterfaceNotSupported || (key <= 1 && key_one_held) ||
                   out != reinterpret_cast<void*>(0x5e57)) {
          ++wrong;
        }
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    const int key = 2 + round % (kKeys - 1);
    EXPECT_EQ(registry->RegisterService(key, OnlyA(), services[key - 1].get()), 0);
    if (round % 50 == 0) {
      ++clearing;
      registry->Clear();
      EXPECT_EQ(registry->RegisterService(1, OnlyA(), services[0].get()), 0);
      ++clearing;
    } else {
      EXPECT_EQ(registry->UnregisterService(key), 0);
    }
  }
  writing = false;
  for (auto& reader : readers) reader.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(hits.load(), 0);
  registry->Release();
  for (auto& service : services) EXPECT_EQ(service->Count(), idle);
}

}  // namespace
