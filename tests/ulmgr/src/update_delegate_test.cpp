// update_delegate_test.cpp - which verdicts an answer of VerifyUpdate carries.

#include "updater/iupdate_delegate.h"

#include <gtest/gtest.h>

#include "oru/result.h"

namespace {

struct VerdictCase {
  oru::ResultCode answer;
  bool is_default;
  bool skip_handle_update;
  bool skip;
  bool proceed;
};

constexpr VerdictCase kVerdicts[] = {
    {0, true, false, false, false},
    {0x210000, true, false, false, false},
    {0x210001, false, true, false, false},
    {0x210002, false, false, true, false},
    {0x210004, false, false, false, true},
    {0x210003, false, true, true, false},  // two at once
    {0x210007, false, true, true, true},
    // The facility counts: the low bits alone are none of them.
    {0x000001, false, false, false, false},
    {0x000002, false, false, false, false},
    {0x210008, false, false, false, false},
    // Failures are never a verdict, whatever their bits.
    {static_cast<oru::ResultCode>(0x80210007), false, false, false, false},
    {oru::kResultInterfaceNotSupported, false, false, false, false},
};

TEST(UpdateVerdicts, Table) {
  for (const VerdictCase& c : kVerdicts) {
    SCOPED_TRACE(testing::Message() << std::hex << c.answer);
    EXPECT_EQ(updater::IsDefaultVerdict(c.answer), c.is_default);
    EXPECT_EQ(updater::VerdictHolds(c.answer, updater::kVerdictSkipHandleUpdate),
              c.skip_handle_update);
    EXPECT_EQ(updater::VerdictHolds(c.answer, updater::kVerdictSkip), c.skip);
    EXPECT_EQ(updater::VerdictHolds(c.answer, updater::kVerdictProceed), c.proceed);
  }
}

}  // namespace
