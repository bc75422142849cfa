/*
 * Checks the lookup of a class factory by class id: a listed function's answer is passed on, while
 * an unknown id or an entry without a function gives 0x80000043.
 */
#include "oru/class_table.h"

#include <gtest/gtest.h>

namespace oru {
namespace {

// Both are mere addresses to compare and must not be dereferenced.
IObjectFactory* const kSentinel = reinterpret_cast<IObjectFactory*>(0x1234);
IObjectFactory* const kFactory = reinterpret_cast<IObjectFactory*>(0x5678);

ResultCode GiveFactory(IObjectFactory** out) {
  *out = kFactory;
  return 0;
}
// Its code differs from the one for an unknown class, so the test sees whether it is passed on
// unchanged.
ResultCode Refuse(IObjectFactory** out) {
  *out = nullptr;
  return Code(0x80000041);
}

constexpr ClassEntry kTable[] = {
    {0x11, &GiveFactory},
    {0x22, nullptr},  // not built
    {0x33, &Refuse},
};

TEST(GetClassFactory, AnswersByClassId) {
  struct Case {
    clsid_t clsid;
    ResultCode result;
    IObjectFactory* out;
  };
  const Case cases[] = {
      {0x11, 0, kFactory},
      {0x22, Code(0x80000043), nullptr},
      {0x33, Code(0x80000041), nullptr},
      {0, Code(0x80000043), nullptr},
      {0xffffffff, Code(0x80000043), nullptr},
  };
  for (const auto& c : cases) {
    // Starts at the sentinel, so a lookup that fails without storing null is caught.
    IObjectFactory* out = kSentinel;
    EXPECT_EQ(GetClassFactory(kTable, c.clsid, &out), c.result) << c.clsid;
    EXPECT_EQ(out, c.out) << c.clsid;
  }
}

}  // namespace
}  // namespace oru
