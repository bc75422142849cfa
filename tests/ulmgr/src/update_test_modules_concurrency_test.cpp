// update_test_modules_concurrency_test.cpp - the update control and the test module's instances
// used from many threads at once, as lookups during an update will use them.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/host/loaded_module.h"
#include "stand_ins/host/service_locator.h"
#include "tests/modules/update_v1/update_service.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "tests/ulmgr/src/update_modules.h"
#include "ulm/iobject_state.h"

namespace oru_test {
namespace {

using namespace update_service;

// Runs two builds of the test module against one control while another thread keeps changing the
// control's switches and clearing its log. Each worker holds one long-lived instance and, round by
// round, creates a short-lived one, has it verified and exchanges settings. Refusals caused by the
// switches are expected; only failures that no switch explains are counted. At the end no instance
// may be left and both modules must agree to unload.
TEST(UpdateTestModulesConcurrency, CallsSwitchesAndTheLogFromManyThreads) {
  UlmHost host;
  stand_in::host::ServiceLocator& locator = host.locator;
  UpdateModules modules(locator);
  ASSERT_NE(modules.control(), nullptr);
  const stand_in::host::LoadedModule v1(UpdateServicePath("v1"));
  const stand_in::host::LoadedModule v2(UpdateServicePath("v2"));
  ASSERT_TRUE(v1.ok() && v2.ok());

  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Even threads use v1 and odd ones v2, so with four threads each build serves two at once.
      const stand_in::host::LoadedModule& module = t % 2 ? v2 : v1;
      oru::objptr_t<IUpdateProbe> shared;
      // The flipper sets the construction switch for kPlainClsid only, so a refusal of kFullClsid
      // is a real failure.
      if (oru::Failed(
              module.CreateInstance(&locator, kFullClsid, IUpdateProbe::kIid, shared.put_void()))) {
        ++failures;
        return;
      }
      for (int i = 0; i < kRounds; ++i) {
        oru::objptr_t<IUpdateProbe> probe;
        // The construction switch may refuse; every other answer is the switch's too.
        if (oru::Failed(module.CreateInstance(&locator, kPlainClsid, IUpdateProbe::kIid,
                                              probe.put_void()))) {
          continue;
        }
        oru::objptr_t<ulm::IObjectState> state;
        if (oru::Failed(shared->QueryInterface(ulm::IObjectState::kIid, state.put_void()))) {
          ++failures;
          continue;
        }
        (void)state->Verify(probe.get());
        UpdateSettings settings;
        settings.level = static_cast<uint32_t>(i);
        oru::objptr_t<IUpdateSettings> face;
        if (oru::Succeeded(shared->QueryInterface(IUpdateSettings::kIid, face.put_void()))) {
          (void)face->SetSettings(&settings);
          (void)face->GetSettings(&settings);
        }
      }
    });
  }
  std::thread flipper([&] {
    for (uint32_t i = 0; !done; ++i) {
      // The second argument alternates between 1 and 2 while every third round refuses: i = 0
      // refuses for 1 and i = 2 lifts it, i = 3 refuses for 2 and i = 5 lifts it.
      modules.control()->SetSwitch(UpdatePoint::kConstruction, 1 + i % 2, kPlainClsid,
                                   i % 3 ? oru::kResultNoError : oru::kResultAccessDenied);
      modules.control()->SetSwitch(UpdatePoint::kVerify, 0, 0,
                                   i % 2 ? oru::kResultNoError : oru::kResultNotReady);
      (void)modules.control()->EventCount();
      (void)modules.control()->LiveInstances(0);
      // Clearing now and then keeps the log short and lets it collide with events being added.
      if (i % 50 == 0) modules.control()->ClearEvents();
      std::this_thread::yield();
    }
  });
  // The workers are joined before done is set, so the switches keep changing until the last round.
  // Their instances are locals of the threads, so all are released before the counts below are
  // read.
  for (std::thread& thread : threads) thread.join();
  done = true;
  flipper.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(modules.control()->LiveInstances(0), 0);
  EXPECT_EQ(v1.can_unload()(), oru::kResultNoError);
  EXPECT_EQ(v2.can_unload()(), oru::kResultNoError);
}

}  // namespace
}  // namespace oru_test
