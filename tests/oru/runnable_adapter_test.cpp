// runnable_adapter_test.cpp - a counted runnable over a callable: its interfaces, its count in
// the live-object counter and the result of a callable that throws.

#include "oru/runnable_adapter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "oru/exceptions.h"
#include "oru/live_object_counter.h"
#include "oru/result.h"

namespace {

TEST(RunnableAdapter, RunsTheCallableAndAnswersBothRunnableIds) {
  // The counter is shared by the whole process, so the test compares with its starting value
  // instead of zero.
  const int32_t live = oru::LiveObjectCounter::Value();
  int runs = 0;
  {
    oru::objptr_t<oru::IRunnable> runnable = oru::detail::MakeRunnable([&runs] { ++runs; });
    EXPECT_EQ(oru::LiveObjectCounter::Value(), live + 1);
    EXPECT_EQ(runnable->Run(), 0);
    EXPECT_EQ(runs, 1);
    // Id 0 and the two runnable ids must all be answered. Each pass runs the callable once, which
    // takes the count from 1 to 4.
    for (oru::iid_t iid : {0u, 0xe8305a5du, 0xff64af8du}) {
      void* out = nullptr;
      ASSERT_EQ(runnable->QueryInterface(iid, &out), 0) << std::hex << iid;
      EXPECT_EQ(static_cast<oru::IRunnable*>(out)->Run(), 0);
      // Gives back the reference that QueryInterface added. Without it the object would outlive
      // the scope and the final counter check would fail.
      static_cast<oru::IRunnable*>(out)->Release();
    }
    EXPECT_EQ(runs, 4);
    void* out = &out;
    EXPECT_EQ(runnable->QueryInterface(0x12345678, &out), oru::kResultInterfaceNotSupported);
  }
  EXPECT_EQ(oru::LiveObjectCounter::Value(), live);
}

TEST(RunnableAdapter, AnExceptionOfTheCallableBecomesItsCode) {
  // Run must not let the exception out. One that carries a result code gives that code, while the
  // std::runtime_error below carries none and gives kResultUnknownException.
  auto failing = oru::detail::MakeRunnable(
      [] { throw oru::CheckResultFailedException("f", 1, u"", oru::kResultMediaError); });
  EXPECT_EQ(failing->Run(), oru::kResultMediaError);
  auto standard = oru::detail::MakeRunnable([] { throw std::runtime_error("no"); });
  EXPECT_EQ(standard->Run(), oru::kResultUnknownException);
}

}  // namespace
