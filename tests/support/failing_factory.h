// failing_factory.h - an object factory that answers a failure and hands out an object anyway,
// as a broken module may: whoever asked must release that object and leave out null.
//
// Lives on the test's stack like its object; both count their references from 0, so a test sees
// whether the caller gave back what the factory handed out.

#pragma once

#include "oru/iobject_factory.h"
#include "tests/support/counted_probe.h"
#include "tests/support/stack_object.h"

namespace oru_test {

class FailingFactory final : public StackObject<oru::IObjectFactory> {
 public:
  explicit FailingFactory(oru::ResultCode failure) : failure_(failure) {}

  oru::ResultCode CreateInstance(oru::IServiceLocator* /*locator*/, oru::iid_t /*iid*/,
                                 void** out) override {
    (void)made.QueryInterface(0, out);
    return failure_;
  }

  CountedProbe made;

 private:
  oru::ResultCode failure_;
};

}  // namespace oru_test
