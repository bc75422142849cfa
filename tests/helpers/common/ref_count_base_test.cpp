/*
 * Checks that an object deriving from RefCountBase starts with no references, is tallied by
 * LiveObjectCounter while it lives, and runs its destructor once when the last of two smart
 * pointers lets go.
 */
#include "helpers/common/ref_count_base.h"

#include <gtest/gtest.h>

#include "oru/objptr.h"

namespace tarvik::helpers {
namespace {

class Shared : public RefCountBase {
 public:
  explicit Shared(int& destroyed) : destroyed_(destroyed) {}
  ~Shared() override { ++destroyed_; }

 private:
  int& destroyed_;
};

TEST(RefCountBase, CountsFromZeroIsCountedAndDeletesItselfAtZero) {
  const int32_t live_before = oru::LiveObjectCounter::Value();
  int destroyed = 0;
  auto* shared = new Shared(destroyed);
  EXPECT_EQ(oru::LiveObjectCounter::Value(), live_before + 1);
  {
    oru::objptr_t<Shared> holder(shared);
    oru::objptr_t<Shared> copy = holder;
    // The two pointers hold one reference each, so this call makes three.
    EXPECT_EQ(shared->AddRef(), 3u);
    EXPECT_EQ(shared->Release(), 2u);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(oru::LiveObjectCounter::Value(), live_before);
}

}  // namespace
}  // namespace tarvik::helpers
