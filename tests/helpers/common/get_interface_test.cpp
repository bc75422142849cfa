/*
 * Fetches an interface from a service locator into a smart pointer, with failure reported as an
 * exception instead of a code. One test compares a successful call with a failing one and reads
 * all fields of the exception; the other checks the reference count when a failing locator hands
 * out an object anyway.
 */
#include "helpers/common/get_interface.h"

#include <gtest/gtest.h>

#include <string>

#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "tests/support/counting_locator.h"

namespace {

TEST(HelpersGetInterface, FailureThrowsGetInterfaceErrorWithTheIdAndTheCode) {
  stand_in::host::CountingAllocator allocator;
  // Has an allocator but no tracer, so one locator serves both the successful and the failing
  // request.
  stand_in::host::ServiceLocator locator(&allocator, nullptr);
  oru::objptr_t<oru::IAllocator> got;
  tarvik::helpers::GetInterface(&locator, got);
  EXPECT_EQ(got.get(), &allocator);

  oru::objptr_t<oru::ITracer> tracer;
  try {
    tarvik::helpers::GetInterface(&locator, tracer);
    FAIL() << "no exception";
  } catch (const tarvik::helpers::GetInterfaceError& e) {
    EXPECT_EQ(e.GetResultCode(), oru::kResultInterfaceNotSupported);
    EXPECT_EQ(e.GetInterfaceId(), oru::ITracer::kIid);
    EXPECT_EQ(e.GetServiceKey(), 0u);
    // The position is a fixed name and line that belong to the helper, not the place of the call
    // in this test.
    EXPECT_STREQ(e.GetFile(), "helpers/common/get_interface");
    EXPECT_EQ(e.GetLine(), 22);
    const auto text = e.GetDescription();
    EXPECT_EQ(std::string(text.begin(), text.end()),
              "\"\" GetInterface({iid:0x6ef3329b}): failed, Interface not supported (0x80000001)");
  }
  EXPECT_FALSE(tracer);
}

// With a failure code the caller gets no pointer and could not release the object. The helper must
// do it before throwing, or the count would stay one too high.
TEST(HelpersGetInterface, AnObjectHandedOutWithAFailureIsReleased) {
  stand_in::host::CountingAllocator allocator;
  oru_test::CountingLocator locator(oru::IAllocator::kIid, &allocator);
  locator.FailFirst(1, oru::kResultNotReady, /*with_object=*/true);
  const uint32_t held = allocator.RefCount();
  oru::objptr_t<oru::IAllocator> got;
  EXPECT_THROW(tarvik::helpers::GetInterface(&locator, got), tarvik::helpers::GetInterfaceError);
  EXPECT_FALSE(got);
  EXPECT_EQ(allocator.RefCount(), held);
}

}  // namespace
