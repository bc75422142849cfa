// The settings filter chain: registration results, the order of a pass, a veto, changes made
// from inside a pass, and the references it holds.

#include "service_manager/source/settings_filter/settings_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "tests/service_manager/source/recording_filter.h"
#include "tests/support/described_samples.h"

namespace oru_test {
namespace {

using tarvik::service_manager::ISettingsFilter;
using tarvik::service_manager::ISettingsFilterCallback;
using tarvik::service_manager::SettingsFilter;
using Holder = oru::anydescrptr_holder_t<>;
using Log = std::vector<std::string>;

// A code of the test's own, so that finding it in a result or a trace shows that the filter's
// answer was passed on unchanged.
constexpr oru::ResultCode kVeto = oru::Code(0x80000123);

// One object is held through two interfaces: filter_ changes the registrations and chain_ runs the
// passes. Both are declared after the allocator, tracer and locator, so they let go of the object
// before those are destroyed.
class SettingsFilterTest : public ::testing::Test {
 protected:
  SettingsFilterTest() {
    EXPECT_EQ(oru::LocatorObjectFactory::CreateInstance<SettingsFilter>(&locator_, filter_.put()),
              0);
    EXPECT_EQ(filter_->QueryInterface(ISettingsFilterCallback::kIid, chain_.put_void()), 0);
  }

  // A settings object with x = 0.
  Holder Settings() { return Holder::Create(oru::DescriptorOf<Point>(), &allocator_); }
  // The holder must hold a Point: the cast is unchecked and the result is read straight away.
  static int32_t X(const Holder& holder) { return static_cast<const Point*>(holder.object())->x; }

  // One pass from storage for the name; the log of the calls.
  Log PassFrom(const char16_t* name, oru::ResultCode expected = 0) {
    // The filters write to log_ through a pointer, so it is emptied in place and the caller gets a
    // copy that the next pass cannot change.
    log_.clear();
    Holder settings = Settings();
    EXPECT_EQ(chain_->ApplyFromStorageFilter(name, settings), expected);
    return log_;
  }

  Log log_;
  stand_in::host::CountingAllocator allocator_;
  stand_in::host::Tracer tracer_;
  stand_in::host::ServiceLocator locator_{&allocator_, &tracer_};
  oru::objptr_t<ISettingsFilter> filter_;
  oru::objptr_t<ISettingsFilterCallback> chain_;
};

TEST_F(SettingsFilterTest, WithoutFiltersBothPassesSucceedAndChangeNothing) {
  Holder settings = Settings();
  EXPECT_EQ(chain_->ApplyFromStorageFilter(u"A", settings), 0);
  EXPECT_EQ(X(settings), 0);
  Holder source = Settings();
  Holder target = Settings();
  EXPECT_EQ(chain_->ApplyToStorageFilter(u"A", source, target), 0);
  EXPECT_EQ(X(target), 0);
  // An empty holder is accepted as well, and the pass leaves it empty.
  Holder empty;
  EXPECT_EQ(chain_->ApplyFromStorageFilter(u"A", empty), 0);
  EXPECT_TRUE(empty.empty());
}

TEST_F(SettingsFilterTest, GlobalFiltersComeFirstThenTheNamesOwnEachInRegistrationOrder) {
  RecordingFilter g1("G1", &log_), g2("G2", &log_), a1("A1", &log_), a2("A2", &log_);
  // Global and named registrations are interleaved on purpose. The global list becomes G1, G2 and
  // the one for A becomes A1, A2, G1, so a pass in plain registration order would give a different
  // log.
  ASSERT_EQ(filter_->RegisterServiceFilter(u"A", &a1), 0);
  ASSERT_EQ(filter_->RegisterFilter(&g1), 0);
  ASSERT_EQ(filter_->RegisterServiceFilter(u"A", &a2), 0);
  ASSERT_EQ(filter_->RegisterFilter(&g2), 0);
  ASSERT_EQ(filter_->RegisterServiceFilter(u"A", &g1), 0);  // both ways: called twice

  EXPECT_EQ(PassFrom(u"A"), (Log{"G1(A)", "G2(A)", "A1(A)", "A2(A)", "G1(A)"}));
  EXPECT_EQ(PassFrom(u"B"), (Log{"G1(B)", "G2(B)"}));
  EXPECT_EQ(PassFrom(u"a"), (Log{"G1(a)", "G2(a)"})) << "service names are case-sensitive";

  // Every filter works on the same settings, after the ones before it.
  Holder settings = Settings();
  EXPECT_EQ(chain_->ApplyFromStorageFilter(u"A", settings), 0);
  // Five calls, each with the default step of 1, take x from 0 to 5; G1 counts twice.
  EXPECT_EQ(X(settings), 5);

  // To storage: each sees the unchanged source and the target that the ones before it left.
  Holder source = Settings();
  static_cast<Point*>(source.object())->x = 10;
  Holder target = Settings();
  log_.clear();
  EXPECT_EQ(chain_->ApplyToStorageFilter(u"B", source, target), 0);
  EXPECT_EQ(log_, (Log{"G1(B)", "G2(B)"}));
  EXPECT_EQ(X(source), 10);
  // G1 sets the target to 10 + 0 + 1 = 11, then G2 to 10 + 11 + 1 = 22. Had G2 been given a fresh
  // target, the result would be 11.
  EXPECT_EQ(X(target), 10 + (10 + 0 + 1) + 1);
  for (auto* f : {&g1, &g2, &a1, &a2}) {
    // Each registration holds one reference, so g1, registered globally and for A, has two.
    EXPECT_EQ(f->refs(), f == &g1 ? 2u : 1u);
    // The filters are locals of the test while the chain belongs to the fixture and is destroyed
    // later, so they must be unregistered before the body ends.
    EXPECT_EQ(filter_->UnregisterFilter(f), 0);
  }
}

TEST_F(SettingsFilterTest, RegistrationAndUnregistrationResults) {
  RecordingFilter f("F", &log_);
  EXPECT_EQ(filter_->RegisterServiceFilter(u"A", &f), 0);
  // A duplicate under the same name is refused with "found", but the same filter under another
  // name or in the global list is a new registration.
  EXPECT_EQ(filter_->RegisterServiceFilter(u"A", &f), oru::kResultFound);
  EXPECT_EQ(filter_->RegisterServiceFilter(u"B", &f), 0);
  EXPECT_EQ(filter_->RegisterFilter(&f), 0);
  EXPECT_EQ(filter_->RegisterFilter(&f), oru::kResultFound);
  // Three of the five calls succeeded, for A, for B and globally; the two refused duplicates must
  // not have kept a reference.
  EXPECT_EQ(f.refs(), 3u);

  EXPECT_EQ(filter_->UnregisterFilter(&f), 0) << "from the global list and both names";
  EXPECT_EQ(f.refs(), 0u);
  EXPECT_EQ(PassFrom(u"A"), Log{});
  EXPECT_EQ(PassFrom(u"B"), Log{});
  EXPECT_EQ(filter_->UnregisterFilter(&f), oru::kResultNotFound);

  // Null is an invalid argument when registering, but when unregistering it is simply a filter
  // that is not there.
  EXPECT_EQ(filter_->RegisterFilter(nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(filter_->RegisterServiceFilter(u"A", nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(filter_->UnregisterFilter(nullptr), oru::kResultNotFound);
}

TEST_F(SettingsFilterTest, AFailingFilterEndsThePassAndIsTracedWithTheMethodsName) {
  RecordingFilter first("first", &log_), veto("veto", &log_, 1, kVeto), last("last", &log_);
  ASSERT_EQ(filter_->RegisterFilter(&first), 0);
  ASSERT_EQ(filter_->RegisterServiceFilter(u"A", &veto), 0);
  ASSERT_EQ(filter_->RegisterServiceFilter(u"A", &last), 0);

  Holder settings = Settings();
  EXPECT_EQ(chain_->ApplyFromStorageFilter(u"A", settings), kVeto);
  // The first filter adds 1, and the veto adds its own 1 before it answers with the failure, which
  // makes 2. The last filter is not reached.
  EXPECT_EQ(X(settings), 2) << "what the filters before the veto did stays";
  Holder source = Settings();
  Holder target = Settings();
  EXPECT_EQ(chain_->ApplyToStorageFilter(u"A", source, target), kVeto);
  // Both passes appear in the log because they were started on chain_ directly; PassFrom would
  // have cleared it in between.
  EXPECT_EQ(log_, (Log{"first(A)", "veto(A)", "first(A)", "veto(A)"}));

  const auto records = tracer_.Texts(oru::kTraceError);
  // A record counts when it starts with the method's full name and also contains the veto's code;
  // the wording between the two is not compared.
  const auto traced = [&](const std::string& method) {
    const std::string text = "tarvik::service_manager::SettingsFilter::" + method +
                             " handled exception; result: failed, ";
    for (const std::string& record : records) {
      if (record.rfind(text, 0) == 0 && record.find("(0x80000123)") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].rfind("NamedObjectError - \"Settings filter failed\" 'A': failed, ", 0), 0u)
      << records[0];
  EXPECT_TRUE(traced("ApplyFromStorageFilter"));
  EXPECT_TRUE(traced("ApplyToStorageFilter"));
  // The veto is registered for A only, so a pass for B still succeeds with the global filter
  // alone.
  EXPECT_EQ(PassFrom(u"B"), Log{"first(B)"});
  for (auto* f : {&first, &veto, &last}) EXPECT_EQ(filter_->UnregisterFilter(f), 0);
}

TEST_F(SettingsFilterTest, AFilterThatChangesTheChainWhileItRunsChangesOnlyTheNextPass) {
  RecordingFilter self("self", &log_), next("next", &log_), added("added", &log_);
  // The action runs inside the filter's own call, before its step is added, so the chain changes
  // while a pass is going through it.
  self.on_call = [&] {
    EXPECT_EQ(filter_->UnregisterFilter(&self), 0);
    EXPECT_EQ(filter_->RegisterServiceFilter(u"A", &added), 0);
  };
  ASSERT_EQ(filter_->RegisterServiceFilter(u"A", &self), 0);
  ASSERT_EQ(filter_->RegisterServiceFilter(u"A", &next), 0);

  // The pass keeps to the list it started with: next is still called although self has just left,
  // and added has to wait for the second pass.
  EXPECT_EQ(PassFrom(u"A"), (Log{"self(A)", "next(A)"}));
  // The finished pass must not hold on to the removed filter either.
  EXPECT_EQ(self.refs(), 0u);
  EXPECT_EQ(PassFrom(u"A"), (Log{"next(A)", "added(A)"}));
  for (auto* f : {&next, &added}) EXPECT_EQ(filter_->UnregisterFilter(f), 0);
}

TEST_F(SettingsFilterTest, TheObjectAnswersItsTwoFacesAndReleasesItsFiltersWhenItGoes) {
  oru::objptr_t<oru::IObject> by_default;
  EXPECT_EQ(chain_->QueryInterface(0, by_default.put_void()), 0);
  // The two pointers have different static types, so they are compared as plain addresses.
  EXPECT_EQ(static_cast<void*>(by_default.get()), static_cast<void*>(filter_.get()));
  // A non-null start value makes it visible that the refused query clears the pointer.
  void* other = &allocator_;
  EXPECT_EQ(filter_->QueryInterface(0x7e57ffff, &other), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(other, nullptr);

  RecordingFilter f("F", &log_);
  ASSERT_EQ(filter_->RegisterFilter(&f), 0);
  // The long name is meant to take memory from the allocator, so a name that was not freed would
  // show in LiveBlocks below.
  ASSERT_EQ(filter_->RegisterServiceFilter(u"a service name long enough to allocate", &f), 0);
  // All three references have to go before the object does. The filter is left registered so that
  // the destruction has to release both of its references.
  by_default.reset();
  filter_.reset();
  chain_.reset();
  EXPECT_EQ(f.refs(), 0u);
  EXPECT_EQ(allocator_.LiveBlocks(), 0u);
  // A count of one again means that the object has given back whatever reference to the locator it
  // held.
  EXPECT_EQ(locator_.RefCount(), 1u);
}

}  // namespace
}  // namespace oru_test
