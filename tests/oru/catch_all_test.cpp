/*
 * Checks how a catch-all handler turns the exception in flight into a result code and, where a
 * tracer takes it, one error record. A table pairs each kind of exception with its code and record
 * text, and the tests run it through the tracing form, the silent form and a tracer with the level
 * disabled. Further tests cover the forms that find the tracer through a locator or through the
 * object itself. Stub locators show that a tracer obtained on the way is released again.
 */
#include "oru/catch_all.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "oru/contract.h"
#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/std_errors.h"
#include "stand_ins/host/tracer.h"

namespace oru {
namespace {

using stand_in::host::Tracer;

struct KindCase {
  const char* name;
  std::function<void()> raise;
  ResultCode code;
  std::vector<std::string> records;  // at level 300, prefix "P: "
};

// A what() that returns null must not be read as a string; the record shows "(null)" in its place.
class NullWhat : public std::exception {
 public:
  const char* what() const noexcept override { return nullptr; }
};

// A carried code of 0 would tell the caller of success, so it becomes 0x80000040, while code 1 is
// kept; the record shows the carried code in both cases. A thrown int has no text and leaves no
// record. Where the text or file name cannot be converted, a fixed text replaces the record's body
// and the code stays the same.
const KindCase kKinds[] = {
    {"precondition",
     [] { throw contract::RequireViolation(u"pre"); },
     Code(0x80000073),
     {"P: RequireViolation - pre. At (0) "}},
    {"invariant",
     [] { throw contract::InvariantViolation(u"inv"); },
     Code(0x80000074),
     {"P: InvariantViolation - inv. At (0) "}},
    {"postcondition",
     [] { throw contract::EnsureViolation(u"post"); },
     Code(0x80000075),
     {"P: EnsureViolation - post. At (0) "}},
    {"result code",
     [] { throw SystemException("s.cpp", 9, u"Can't get interface", Code(0x8000004c)); },
     Code(0x8000004c),
     {"P: SystemException - Can't get interface: 0x8000004c (Not found). At s.cpp(9) "}},
    {"result code 0 is unexpected",
     [] { throw ResultCodeException(u"zero", 0); },
     Code(0x80000040),
     {"P: ResultCodeException - zero: 0x00000000 (No error). At (0) "}},
    {"a success code stays",
     [] { throw ResultCodeException(u"", 1); },
     1,
     {"P: ResultCodeException - 0x00000001 (False). At (0) "}},
    {"other framework exception",
     [] { throw RuntimeError("r.cpp", 3, u"oops"); },
     Code(0x80000072),
     {"P: RuntimeError - oops. At r.cpp(3) "}},
    {"std::bad_alloc", [] { throw std::bad_alloc(); }, Code(0x80000041), {"P: bad_alloc"}},
    {"oru::bad_alloc", [] { ThrowBadAlloc(); }, Code(0x80000041), {"P: bad_alloc"}},
    {"standard exception",
     [] { throw std::length_error("vector::reserve"); },
     Code(0x80000072),
     {"P: vector::reserve"}},
    {"bad cast", [] { ThrowBadCast(); }, Code(0x80000072), {"P: bad cast"}},
    {"standard exception without a text",
     [] { throw NullWhat(); },
     Code(0x80000072),
     {"P: (null)"}},
    {"an int", [] { throw 42; }, Code(0x80000072), {}},
    {"a nested chain is one record",
     [] {
       RuntimeError outer("o.cpp", 1, u"outer");
       // The inner error is attached before the throw; the record then lists the outer one first
       // and joins the two with a semicolon.
       outer.SetNested(RuntimeError("i.cpp", 2, u"inner"));
       throw outer;
     },
     Code(0x80000072),
     {"P: RuntimeError - outer. At o.cpp(1) ;RuntimeError - inner. At i.cpp(2) "}},
    {"a display text without a multibyte form",
     [] { throw RuntimeError(u"lone \xD800 surrogate"); },
     Code(0x80000072),
     {"P: <Exception display text conversion error>"}},
    {"a file that cannot be shown",
     [] { throw RuntimeError("\xff", 1, u"x"); },
     Code(0x80000072),
     {"P: <Exception display text conversion error>"}},
};

// The call to ManageException has to stand inside the handler, as it examines the exception being
// handled. The 0 after it means that nothing was thrown; no entry of the table expects it, so a
// raise that fails to throw is noticed.
ResultCode Managed(const std::function<void()>& raise, TracerWithPrefix target) {
  try {
    raise();
  } catch (...) {
    return ManageException(target);
  }
  return 0;
}

TEST(ManageException, CodesAndRecordsOfEachKind) {
  for (const auto& c : kKinds) {
    Tracer tracer;
    EXPECT_EQ(Managed(c.raise, {&tracer, "P: "}), c.code) << c.name;
    EXPECT_EQ(tracer.Texts(kTraceError), c.records) << c.name;
    // The line above looks at error records alone; this count also rules out extra records at
    // other levels.
    EXPECT_EQ(tracer.Records().size(), c.records.size()) << c.name;
  }
}

// The code must not depend on whether anything can be written, since callers act on it with
// tracing off as well.
TEST(ManageException, SilentlyAndWithADisabledLevelTheCodesStay) {
  for (const auto& c : kKinds) {
    try {
      c.raise();
    } catch (...) {
      EXPECT_EQ(ManageExceptionSilently(), c.code) << c.name;
    }
    // This tracer does not take error records, so the exception is classified as usual but no
    // record may be started, not even one left open.
    Tracer quiet(kTraceLifecycle);
    EXPECT_EQ(Managed(c.raise, {&quiet, "P: "}), c.code) << c.name;
    EXPECT_TRUE(quiet.Records().empty()) << c.name;
    EXPECT_EQ(quiet.OpenRecords(), 0u);
  }
}

TEST(ManageException, ANullPrefixWritesNothingBeforeTheText) {
  Tracer tracer;
  EXPECT_EQ(Managed([] { throw std::bad_alloc(); }, {&tracer, nullptr}), Code(0x80000041));
  EXPECT_EQ(tracer.Texts(kTraceError), std::vector<std::string>{"bad_alloc"});
  // No exception is being handled here and there is no tracer either; the answer is the code for
  // an unknown exception.
  EXPECT_EQ(ManageException({}), kResultUnknownException);  // outside a handler: no crash
}

// A locator that has a tracer or none.
class TracerLocator final : public IServiceLocator {
 public:
  // Lives on the stack of the test, so AddRef and Release return a fixed 1 and free nothing.
  explicit TracerLocator(ITracer* tracer) : tracer_(tracer) {}
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  ResultCode QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return Code(0x80000001);
  }
  ResultCode GetInterface(iid_t iid, service_key_t, void** out) override {
    // The tracer's own QueryInterface hands it out, which adds a reference that the caller has to
    // release.
    if (iid == ITracer::kIid && tracer_) return tracer_->QueryInterface(iid, out);
    *out = nullptr;
    return Code(0x80000001);
  }

 private:
  ITracer* tracer_;
};

TEST(HandleConstructionException, TracesOnTheLocatorsTracerOrClassifiesSilently) {
  constexpr char kPrefix[] = "Exception during object construction: ";
  Tracer tracer;
  TracerLocator with_tracer(&tracer);
  TracerLocator without_tracer(nullptr);
  // One handler can ask three times because classifying the exception does not end it. The locator
  // without a tracer and the null locator give the same code and write nothing, which leaves
  // exactly one record.
  try {
    throw RuntimeError("objbase", 138, u"GetTracer error: can't get interface");
  } catch (...) {
    EXPECT_EQ(HandleConstructionException(&with_tracer, kPrefix), Code(0x80000072));
    EXPECT_EQ(HandleConstructionException(&without_tracer, kPrefix), Code(0x80000072));
    EXPECT_EQ(HandleConstructionException(nullptr, kPrefix), Code(0x80000072));
  }
  EXPECT_EQ(tracer.Texts(kTraceError),
            std::vector<std::string>{"Exception during object construction: RuntimeError - "
                                     "GetTracer error: can't get interface. At objbase(138) "});
  EXPECT_EQ(tracer.RefCount(), 1u);  // the tracer was released again
}

// An object that keeps a tracer for itself, as its service strategy would.
struct TracingObject {
  ITracer* tracer;
  ITracer* GetTracer() const noexcept { return tracer; }
};

// The object is accepted by reference and by pointer; the second call gives no prefix, so its
// record begins with the exception's own text.
TEST(ManageObjectException, UsesTheObjectsOwnTracerAndPrefix) {
  Tracer tracer;
  const TracingObject object{&tracer};
  try {
    throw std::bad_alloc();
  } catch (...) {
    EXPECT_EQ(ManageObjectException(object, "ActualPersistentDataStore::GetServiceList: "),
              Code(0x80000041));
    EXPECT_EQ(ManageObjectException(&object), Code(0x80000041));
  }
  EXPECT_EQ(tracer.Texts(kTraceError),
            (std::vector<std::string>{"ActualPersistentDataStore::GetServiceList: bad_alloc",
                                      "bad_alloc"}));
}

// A locator that hands out its tracer with a success code other than 0.
class FalseAnsweringLocator : public IServiceLocator {
 public:
  explicit FalseAnsweringLocator(ITracer* tracer) : tracer_(tracer) {}
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  ResultCode QueryInterface(iid_t, void** out) override {
    *out = nullptr;
    return kResultInterfaceNotSupported;
  }
  // Adds the reference but answers with a success code other than 0. A caller that takes just 0
  // for success would overlook the pointer and leak that reference.
  ResultCode GetInterface(iid_t, service_key_t, void** out) override {
    tracer_->AddRef();
    *out = tracer_;
    return kResultFalse;
  }

 private:
  ITracer* tracer_;
};

TEST(HandleConstructionException, ReleasesATracerHandedOutWithASuccessCode) {
  Tracer tracer;
  const uint32_t before = tracer.RefCount();
  FalseAnsweringLocator locator(&tracer);
  try {
    throw std::runtime_error("boom");
  } catch (...) {
    EXPECT_EQ(HandleConstructionException(&locator, "prefix: "), Code(0x80000072));
  }
  // Equal counts show that the reference added by the locator was given back, and the record below
  // that the tracer was really used.
  EXPECT_EQ(tracer.RefCount(), before);
  EXPECT_FALSE(tracer.Records().empty());
}

}  // namespace
}  // namespace oru
