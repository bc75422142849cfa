/*
 * Turns an exception that reaches the end of an interface method into a result code and writes it
 * to a tracer. A small class throws from a real method body that ends in the catch-all macro; one
 * test calls the underlying function directly with a signature text. An exception with a text of
 * its own gives two records, that text and then the method with its result, while a thrown int
 * gives just the second. The returned code does not depend on tracing.
 */
#include "helpers/common/handled_exception.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers/common/exception.h"
#include "stand_ins/host/tracer.h"

namespace oru_test {

// An interface and a class that implements it with the catch-all of the program.
struct IFilterRegistry : oru::IObject {
  static constexpr oru::iid_t kIid = 0x5eed0001;
  virtual oru::ResultCode RegisterFilter(oru::IObject* callback, uint32_t* cookie) = 0;

 protected:
  ~IFilterRegistry() = default;
};

// Lives on the stack in these tests, so AddRef and Release return a constant and never delete it.
class FilterRegistry final : public IFilterRegistry {
 public:
  explicit FilterRegistry(oru::ITracer* tracer) : tracer_(tracer) {}

  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  oru::ResultCode QueryInterface(oru::iid_t, void** out) override {
    *out = nullptr;
    return oru::kResultInterfaceNotSupported;
  }

  oru::ResultCode RegisterFilter(oru::IObject* callback, uint32_t* cookie) override {
    try {
      *cookie = 7;  // the body's writes to out parameters stay
      // The argument picks the exception: null throws one of the program's family with a code,
      // anything else reaches the int, which carries none.
      if (!callback) ORU_THROW(tarvik::helpers::Exception(u"No callback", oru::kResultNotFound));
      throw 42;
    }
    // Supplies the handler and the method's return value, as the body itself has no return. It is
    // given just this object, which offers its tracer through GetTracer.
    ORU_CATCH_ALL(this)
  }

  oru::ITracer* GetTracer() const noexcept { return tracer_.get(); }

 private:
  oru::objptr_t<oru::ITracer> tracer_;
};

}  // namespace oru_test

namespace tarvik::helpers {
namespace {

using stand_in::host::Tracer;

TEST(TraceHandledException, ARealMethodReturnsTheCodeAfterTwoLevel300Records) {
  Tracer tracer;
  oru_test::FilterRegistry registry(&tracer);
  uint32_t cookie = 0;
  EXPECT_EQ(registry.RegisterFilter(nullptr, &cookie), oru::kResultNotFound);
  // Written before the throw and kept: the handler does not reset output parameters.
  EXPECT_EQ(cookie, 7u);
  const auto records = tracer.Texts(oru::kTraceError);
  ASSERT_EQ(records.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The rest of the record holds a line number that may change, and the file name is checked
  // separately.
  EXPECT_EQ(
      records[0].rfind("Exception - \"No callback\" : failed, Not found (0x8000004c). At ", 0), 0u)
      << records[0];
  EXPECT_NE(records[0].find(__FILE__), std::string::npos);
  EXPECT_EQ(records[1],
            "oru_test::FilterRegistry::RegisterFilter handled exception; result: failed, "
            "Not found (0x8000004c)");
  // Counts the records of all levels, so nothing was written beside the two errors.
  EXPECT_EQ(tracer.Records().size(), 2u);
}

TEST(TraceHandledException, AnIntGivesOnlyTheHandledRecord) {
  Tracer tracer;
  oru_test::FilterRegistry registry(&tracer);
  uint32_t cookie = 0;
  // The registry passes itself merely as a non-null callback to get past the first throw.
  EXPECT_EQ(registry.RegisterFilter(&registry, &cookie), oru::kResultUnknownException);
  EXPECT_EQ(tracer.Texts(oru::kTraceError),
            std::vector<std::string>{"oru_test::FilterRegistry::RegisterFilter handled "
                                     "exception; result: failed, Unknown result code "
                                     "(0x80000072)"});
}

// The exception is not an argument, so the function has to be called inside a handler, where it
// can look at the current one. A standard bad_alloc has its own result code, and its what() text
// makes the first record.
TEST(TraceHandledException, TakesTheSignatureTextOfTheCompilerAsGiven) {
  Tracer tracer;
  try {
    throw std::bad_alloc();
  } catch (...) {
    EXPECT_EQ(TraceHandledException(&tracer,
                                    "int __cdecl tarvik::service_manager::SettingsFilter::"
                                    "RegisterFilter(struct "
                                    "tarvik::service_manager::ISettingsFilterCallback *)"),
              oru::kResultOutOfMemory);
  }
  EXPECT_EQ(
      tracer.Texts(oru::kTraceError),
      (std::vector<std::string>{"bad_alloc",
                                "tarvik::service_manager::SettingsFilter::RegisterFilter handled "
                                "exception; result: failed, Out of memory (0x80000041)"}));
}

// One pass has no tracer at all, the other a tracer whose level leaves out the error records. Both
// must still return the exception's code.
TEST(TraceHandledException, WithoutATracerOrWithLevel300DisabledOnlyTheCodeRemains) {
  Tracer quiet(oru::kTraceLifecycle);
  // The casts give both list elements one pointer type, which the loop needs to deduce the list.
  for (oru::ITracer* tracer :
       {static_cast<oru::ITracer*>(nullptr), static_cast<oru::ITracer*>(&quiet)}) {
    oru_test::FilterRegistry registry(tracer);
    uint32_t cookie = 0;
    EXPECT_EQ(registry.RegisterFilter(nullptr, &cookie), oru::kResultNotFound);
  }
  EXPECT_TRUE(quiet.Records().empty());
}

}  // namespace
}  // namespace tarvik::helpers
