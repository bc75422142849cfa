// update_test_modules_test.cpp - the update suite's test modules on their own: both versions and
// the unloadable build, each class, and each switch of the control, before an update runs them.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/host/loaded_module.h"
#include "storage/idata_storage_events.h"
#include "tests/modules/update_v1/update_service.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "tests/ulmgr/src/update_modules.h"
#include "ulm/iobject_state.h"
#include "ulm/update_category.h"
#include "updater/iupdate_delegate.h"

namespace oru_test {
namespace {

using namespace update_service;
using stand_in::host::LoadedModule;

// Exercises the two builds of the test module and the control that records their calls and
// overrides their answers. The fixture loads v1 and v2 beside a control built on the same host's
// locator. A test typically sets a switch, makes a call, and compares both the returned code and
// the recorded event. The kCalls table serves two tests: one checks switches and events row by
// row, the other runs the rows with no control present. Switches and events stay in the control
// until cleared, so a test clears them wherever an exact count or answer matters.
constexpr oru::ResultCode kFailure = oru::kResultAccessDenied;
constexpr oru::service_key_t kKey = 0x5a4d1001;

// The object must support I: callers use the result at once, and EXPECT records a failed query
// without stopping them.
template <class I>
oru::objptr_t<I> As(oru::IObject* object) {
  oru::objptr_t<I> out;
  EXPECT_EQ(object->QueryInterface(I::kIid, out.put_void()), oru::kResultNoError);
  return out;
}

class UpdateTestModules : public ::testing::Test {
 protected:
  // A constructor can't use the ASSERT macros, so a build that fails to load is reported here and
  // the test body still runs.
  UpdateTestModules()
      : modules_(host_.locator), v1_(UpdateServicePath("v1")), v2_(UpdateServicePath("v2")) {
    EXPECT_TRUE(v1_.ok()) << v1_.error();
    EXPECT_TRUE(v2_.ok()) << v2_.error();
  }

  // Creates through the module's own factory path and owns the reference it gets. Tests that
  // expect a refusal call CreateInstance themselves, because this helper turns any other answer
  // than success into a test failure.
  oru::objptr_t<IUpdateProbe> Create(const LoadedModule& module, oru::clsid_t clsid) {
    oru::objptr_t<IUpdateProbe> probe;
    EXPECT_EQ(module.CreateInstance(locator_, clsid, IUpdateProbe::kIid, probe.put_void()),
              oru::kResultNoError);
    return probe;
  }
  IUpdateControl& control() { return *modules_.control(); }

  // Declaration order is construction order: locator_ and modules_ take host_.locator, so host_
  // has to come first and is destroyed last. Probes are locals of the test bodies and are released
  // before the modules below go.
  UlmHost host_;
  oru::IServiceLocator* const locator_ = &host_.locator;
  UpdateModules modules_;
  LoadedModule v1_;
  LoadedModule v2_;
};

TEST_F(UpdateTestModules, TwoVersionsOfOneFileAndOneThatCannotLoad) {
  namespace fs = std::filesystem;
  const fs::path v1 = UpdateServicePath("v1");
  const fs::path v2 = UpdateServicePath("v2");
  EXPECT_EQ(v1.filename(), "update_service.dll");
  // One file name in two folders lets a record move between builds by its path alone, while an
  // update that lists the file name fits either build.
  EXPECT_EQ(v2.filename(), v1.filename());
  EXPECT_NE(v2.parent_path(), v1.parent_path());

  const LoadedModule unloadable(UpdateServicePath("v2_unloadable"));
  EXPECT_FALSE(unloadable.ok());
  // The text has to name the missing dependency; otherwise a wrong path would pass as the intended
  // load failure.
  EXPECT_NE(unloadable.error().find("update_service_missing_dependency"), std::string::npos)
      << unloadable.error();
}

TEST_F(UpdateTestModules, EveryClassOfBothVersions) {
  struct Case {
    const LoadedModule* module;
    oru::clsid_t clsid;
    uint32_t version;
    // Whether the class answers the interfaces in kFullOnly; the loop checks the refusals of the
    // other class too.
    bool full;
  };
  const Case cases[] = {
      {&v1_, kFullClsid, 1, true},
      {&v1_, kPlainClsid, 1, false},
      {&v2_, kFullClsid, 2, true},
      {&v2_, kPlainClsid, 2, false},
  };
  const oru::iid_t kFullOnly[] = {ulm::IObjectState::kIid,
                                  ulm::IStorageObjectState::kIid,
                                  updater::IUpdateDelegate::kIid,
                                  updater::IStorageUpdateDelegate::kIid,
                                  kConstructIid,
                                  kSettingsIid};
  // Serials must rise across both modules, not per module: v2's first instance has to exceed v1's
  // last. Starting at 0 also requires the first serial to be nonzero.
  uint32_t last_serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "v" << c.version << " " << std::hex << c.clsid);
    oru::objptr_t<IUpdateProbe> probe = Create(*c.module, c.clsid);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->Version(), c.version);
    EXPECT_EQ(probe->Clsid(), c.clsid);
    EXPECT_GT(probe->Serial(), last_serial);
    last_serial = probe->Serial();
    // The module refuses to unload while its probe lives; after the loop, with the probes
    // released, both modules must agree to it.
    EXPECT_EQ(c.module->can_unload()(), oru::kResultFalse);
    for (oru::iid_t iid : kFullOnly) {
      oru::objptr_t<oru::IObject> part;
      // Comparing with c.full tests both directions: a Full class must answer, and a Plain class
      // must not.
      EXPECT_EQ(probe->QueryInterface(iid, part.put_void()) == oru::kResultNoError, c.full)
          << std::hex << iid;
    }
    oru::objptr_t<IUpdateExtra> extra;
    const oru::ResultCode found = probe->QueryInterface(IUpdateExtra::kIid, extra.put_void());
    // This interface separates the versions, not the classes: both classes of v2 answer it and
    // both of v1 refuse.
    if (c.version == 2) {
      ASSERT_EQ(found, oru::kResultNoError);
      EXPECT_EQ(extra->Extra(), kExtraAnswer);
    } else {
      EXPECT_EQ(found, oru::kResultInterfaceNotSupported);
    }
    // The probe of the previous round was released at the end of its scope, so the count is 1 and
    // not 2 in the second round of a version.
    EXPECT_EQ(control().LiveInstances(c.version), 1);
  }
  EXPECT_EQ(control().LiveInstances(0), 0);
  EXPECT_EQ(v1_.can_unload()(), oru::kResultNoError);
  EXPECT_EQ(v2_.can_unload()(), oru::kResultNoError);

  // Each creation asked the factory export, then constructed; each release destroyed.
  const auto events = modules_.Events();
  // Four creations with three events each give 12. Events 0 to 2 belong to v1 Full, 3 to 5 to v1
  // Plain, and so on in the order of the cases.
  ASSERT_EQ(events.size(), 12u);
  for (size_t i = 0; i < events.size(); i += 3) {
    EXPECT_EQ(events[i].point, UpdatePoint::kFactory);
    EXPECT_EQ(events[i + 1].point, UpdatePoint::kConstruction);
    EXPECT_EQ(events[i + 2].point, UpdatePoint::kDestruction);
    // The factory is asked before an instance exists, so its event is matched by class;
    // construction and destruction are matched by serial.
    EXPECT_EQ(events[i].clsid, events[i + 1].clsid);
    EXPECT_EQ(events[i + 1].serial, events[i + 2].serial);
  }
}

TEST_F(UpdateTestModules, FactoryAndConstructionSwitches) {
  // The switch names both a version and a class. The two creations below each differ from it in
  // one of them, and must succeed.
  control().SetSwitch(UpdatePoint::kFactory, 2, kPlainClsid, kFailure);
  oru::objptr_t<oru::IObjectFactory> factory;
  // Calling the export directly shows the factory's own answer, with no construction involved.
  EXPECT_EQ(v2_.get_factory()(locator_, kPlainClsid, factory.put()), kFailure);
  EXPECT_FALSE(factory);
  EXPECT_TRUE(Create(v2_, kFullClsid));
  EXPECT_TRUE(Create(v1_, kPlainClsid));

  control().ClearSwitches();
  // Class 0 matches whatever class is created, so this switch refuses Full although it doesn't
  // name it.
  control().SetSwitch(UpdatePoint::kConstruction, 2, 0, kFailure);
  oru::objptr_t<IUpdateProbe> refused;
  EXPECT_EQ(v2_.CreateInstance(locator_, kFullClsid, IUpdateProbe::kIid, refused.put_void()),
            kFailure);
  EXPECT_FALSE(refused);
  // A refused construction must leave nothing behind, neither a live instance nor a hold on the
  // module.
  EXPECT_EQ(control().LiveInstances(0), 0);
  EXPECT_EQ(v2_.can_unload()(), oru::kResultNoError);
  const auto constructions = modules_.Events(UpdatePoint::kConstruction);
  ASSERT_FALSE(constructions.empty());
  // The two successful creations above also recorded constructions, and clearing switches keeps
  // events, so the refused one is the last.
  EXPECT_EQ(constructions.back().answer, kFailure);
  // The refused instance was destroyed again.
  EXPECT_EQ(modules_.Events(UpdatePoint::kDestruction).back().serial, constructions.back().serial);
}

// A zero version or class in a switch matches anything. All four switches match v2 Full, and the
// one naming both wins. For v2 Plain the version switch beats the general one, for v1 Full the
// class switch does, and v1 Plain is left with the general one.
TEST_F(UpdateTestModules, TheMostSpecificSwitchWins) {
  control().SetSwitch(UpdatePoint::kConstruction, 0, 0, oru::kResultInvalidState);
  control().SetSwitch(UpdatePoint::kConstruction, 2, 0, oru::kResultNotReady);
  control().SetSwitch(UpdatePoint::kConstruction, 0, kFullClsid, oru::kResultLocked);
  control().SetSwitch(UpdatePoint::kConstruction, 2, kFullClsid, kFailure);
  struct Case {
    const LoadedModule* module;
    oru::clsid_t clsid;
    oru::ResultCode answer;
  };
  const Case cases[] = {
      {&v2_, kFullClsid, kFailure},
      {&v2_, kPlainClsid, oru::kResultNotReady},
      {&v1_, kFullClsid, oru::kResultLocked},
      {&v1_, kPlainClsid, oru::kResultInvalidState},
  };
  for (const Case& c : cases) {
    oru::objptr_t<IUpdateProbe> probe;
    EXPECT_EQ(c.module->CreateInstance(locator_, c.clsid, IUpdateProbe::kIid, probe.put_void()),
              c.answer);
  }
}

// One call of the service manager on a Full instance, and what its event carries.
struct CallCase {
  const char* name;
  UpdatePoint point;
  // Gets the instance under test and the one it replaces; previous may be null, and rows that
  // don't need it ignore it.
  std::function<oru::ResultCode(IUpdateProbe* instance, IUpdateProbe* previous)> call;
  // True if the event's other field must hold the serial of previous; otherwise that field must be
  // 0.
  bool names_previous;
  // The number expected in the event: the level for settings, the count of categories or of
  // storage entries for the delegates.
  uint32_t value;
  // The text expected in the event: the settings' label, the category's name or the storage path.
  const char16_t* text;
};

// One category without files, hence value 1 in the delegate rows; their text "update_test" has to
// equal kUpdateCategory.
oru::types::vector_t<ulm::UpdateCategory> Categories() {
  oru::types::vector_t<ulm::UpdateCategory> categories;
  ulm::UpdateCategory category;
  category.name = kUpdateCategory;
  categories.push_back(category);
  return categories;
}

// Two entries give value 2 in the storage rows, and the path is their expected text, so a change
// here needs the same change in kCalls.
storage::DataStorageChange Change() {
  storage::DataStorageChange change;
  change.storage_path = u"storage\\update_test";
  change.entries.push_back({u"update_service.dll", 1});
  change.entries.push_back({u"update.ulm", 2});
  return change;
}

UpdateSettings Settings(uint32_t level, const char16_t* label) {
  UpdateSettings settings;
  settings.level = level;
  settings.label = label;
  return settings;
}

// The order of rows matters: Construct stores level 7, then SetSettings stores 8, and no later row
// stores settings. The test without a control relies on reading 8 at the end. The lambdas capture
// nothing, so the table can be shared by tests with different instances.
const CallCase kCalls[] = {
    {"SetStorage", UpdatePoint::kSetStorage,
     [](IUpdateProbe* i, IUpdateProbe*) {
       return As<ulm::IStorageObjectState>(i)->SetStorage(nullptr);
     },
     false, 0, u""},
    {"Construct", UpdatePoint::kConstruct,
     [](IUpdateProbe* i, IUpdateProbe*) {
       const UpdateSettings settings = Settings(7, u"seven");
       return As<IUpdateConstruct>(i)->Construct(&settings);
     },
     false, 7, u"seven"},
    {"SetSettings", UpdatePoint::kSetSettings,
     [](IUpdateProbe* i, IUpdateProbe*) {
       const UpdateSettings settings = Settings(8, u"eight");
       return As<IUpdateSettings>(i)->SetSettings(&settings);
     },
     false, 8, u"eight"},
    {"GetSettings", UpdatePoint::kGetSettings,
     [](IUpdateProbe* i, IUpdateProbe*) {
       UpdateSettings settings;
       return As<IUpdateSettings>(i)->GetSettings(&settings);
     },
     false, 0, u""},
    {"Verify", UpdatePoint::kVerify,
     [](IUpdateProbe* i, IUpdateProbe* p) { return As<ulm::IObjectState>(i)->Verify(p); }, true, 0,
     u""},
    {"Init", UpdatePoint::kInit,
     [](IUpdateProbe* i, IUpdateProbe* p) { return As<ulm::IObjectState>(i)->Init(p); }, true, 0,
     u""},
    {"VerifyUpdate", UpdatePoint::kVerifyUpdate,
     [](IUpdateProbe* i, IUpdateProbe*) {
       return As<updater::IUpdateDelegate>(i)->VerifyUpdate(Categories());
     },
     false, 1, u"update_test"},
    {"HandleUpdate", UpdatePoint::kHandleUpdate,
     [](IUpdateProbe* i, IUpdateProbe*) {
       return As<updater::IUpdateDelegate>(i)->HandleUpdate(Categories());
     },
     false, 1, u"update_test"},
    {"RollbackUpdate", UpdatePoint::kRollbackUpdate,
     [](IUpdateProbe* i, IUpdateProbe*) {
       return As<updater::IUpdateDelegate>(i)->RollbackUpdate();
     },
     false, 0, u""},
    {"storage VerifyUpdate", UpdatePoint::kStorageVerifyUpdate,
     [](IUpdateProbe* i, IUpdateProbe*) {
       const storage::DataStorageChange change = Change();
       return As<updater::IStorageUpdateDelegate>(i)->VerifyUpdate(nullptr, &change);
     },
     false, 2, u"storage\\update_test"},
    {"storage HandleUpdate", UpdatePoint::kStorageHandleUpdate,
     [](IUpdateProbe* i, IUpdateProbe*) {
       const storage::DataStorageChange change = Change();
       return As<updater::IStorageUpdateDelegate>(i)->HandleUpdate(nullptr, &change);
     },
     false, 2, u"storage\\update_test"},
    {"storage RollbackUpdate", UpdatePoint::kStorageRollbackUpdate,
     [](IUpdateProbe* i, IUpdateProbe*) {
       return As<updater::IStorageUpdateDelegate>(i)->RollbackUpdate();
     },
     false, 0, u""},
};

TEST_F(UpdateTestModules, EachCallFollowsItsSwitch) {
  oru::objptr_t<IUpdateProbe> old_instance = Create(v1_, kFullClsid);
  oru::objptr_t<IUpdateProbe> new_instance = Create(v2_, kFullClsid);
  ASSERT_TRUE(old_instance && new_instance);
  for (const CallCase& c : kCalls) {
    SCOPED_TRACE(c.name);
    // Drops the events of the creations and of the row before, so that the three calls below
    // account for the whole log.
    control().ClearEvents();
    EXPECT_EQ(c.call(new_instance.get(), old_instance.get()), oru::kResultNoError);
    control().SetSwitch(c.point, 2, kFullClsid, kFailure);
    // A call that the switch fails is still recorded, with the switch's code as its answer.
    EXPECT_EQ(c.call(new_instance.get(), old_instance.get()), kFailure);
    // The switch names version 2: the old instance still succeeds.
    EXPECT_EQ(c.call(old_instance.get(), nullptr), oru::kResultNoError);
    control().ClearSwitches();

    const auto events = modules_.Events();
    ASSERT_EQ(events.size(), 3u);
    const oru::ResultCode answers[] = {oru::kResultNoError, kFailure, oru::kResultNoError};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(events[i].point, c.point);
      EXPECT_EQ(events[i].clsid, kFullClsid);
      EXPECT_EQ(events[i].answer, answers[i]);
    }
    EXPECT_EQ(events[0].version, 2u);
    EXPECT_EQ(events[0].serial, new_instance->Serial());
    // Verify and Init receive the old instance and must report its serial; the third call passes
    // null and must report 0.
    EXPECT_EQ(events[0].other, c.names_previous ? old_instance->Serial() : 0u);
    EXPECT_EQ(events[2].version, 1u);
    EXPECT_EQ(events[2].other, 0u);
    // The row's 0 and empty text are not expectations for GetSettings: earlier rows have already
    // given this instance settings.
    if (c.point != UpdatePoint::kGetSettings) {
      EXPECT_EQ(events[0].value, c.value);
      EXPECT_EQ(events[0].text, oru::types::wstring_t(c.text));
    }
  }
}

// A switch's answer must reach the caller unchanged, even for a code outside the named verdicts.
// Each round sets the same point, version and class again, so the new answer has to replace the
// one before without a clear.
TEST_F(UpdateTestModules, VerdictsAreTheSwitchesAnswers) {
  oru::objptr_t<IUpdateProbe> instance = Create(v1_, kFullClsid);
  const auto delegate = As<updater::IUpdateDelegate>(instance.get());
  EXPECT_TRUE(updater::IsDefaultVerdict(delegate->VerifyUpdate(Categories())));
  for (oru::ResultCode verdict :
       {updater::kVerdictDefault, updater::kVerdictSkipHandleUpdate, updater::kVerdictSkip,
        updater::kVerdictProceed, oru::ResultCode{0x210003}}) {
    control().SetSwitch(UpdatePoint::kVerifyUpdate, 0, 0, verdict);
    EXPECT_EQ(delegate->VerifyUpdate(Categories()), verdict);
  }
}

// A refused SetSettings must not store its argument: after Construct with 3 and a failed change to
// 4, reading gives 3 and the first label.
TEST_F(UpdateTestModules, SettingsStayWhenTheirCallFails) {
  oru::objptr_t<IUpdateProbe> instance = Create(v2_, kFullClsid);
  const UpdateSettings first = Settings(3, u"three");
  EXPECT_EQ(As<IUpdateConstruct>(instance.get())->Construct(&first), oru::kResultNoError);
  control().SetSwitch(UpdatePoint::kSetSettings, 0, 0, kFailure);
  const UpdateSettings second = Settings(4, u"four");
  const auto settings = As<IUpdateSettings>(instance.get());
  EXPECT_EQ(settings->SetSettings(&second), kFailure);
  UpdateSettings read;
  EXPECT_EQ(settings->GetSettings(&read), oru::kResultNoError);
  EXPECT_EQ(read.level, 3u);
  EXPECT_EQ(read.label, first.label);
  // The switch that answers kFailure is still set, so this code shows that the null check comes
  // before the switch.
  EXPECT_EQ(settings->SetSettings(nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(settings->GetSettings(nullptr), oru::kResultInvalidArgument);
}

// The handler takes instances as plain objects, so Plain classes are enough here.
TEST_F(UpdateTestModules, TheControlAsAServiceHandler) {
  oru::objptr_t<ulm::IServiceHandler> handler;
  ASSERT_EQ(control().GetHandler(handler.put()), oru::kResultNoError);
  oru::objptr_t<IUpdateProbe> old_instance = Create(v1_, kPlainClsid);
  oru::objptr_t<IUpdateProbe> new_instance = Create(v2_, kPlainClsid);
  // Removes the events of the two creations; the four handler calls below then give exactly four
  // events.
  control().ClearEvents();

  oru::objptr_t<oru::IObject> made;
  EXPECT_EQ(handler->CreateService(kKey, 0, made.put()), oru::kResultNoError);
  EXPECT_FALSE(made);  // the service's module makes it
  EXPECT_EQ(handler->ConfigureService(kKey, new_instance.get()), oru::kResultNoError);
  control().SetSwitch(UpdatePoint::kOnUpdate, 0, 0, oru::kResultNotImplemented);
  EXPECT_EQ(handler->OnUpdate(kKey, old_instance.get(), new_instance.get()),
            oru::kResultNotImplemented);
  control().SetSwitch(UpdatePoint::kCreateService, 0, 0, kFailure);
  EXPECT_EQ(handler->CreateService(kKey, 0, made.put()), kFailure);

  const auto events = modules_.Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].point, UpdatePoint::kCreateService);
  EXPECT_EQ(events[0].key, kKey);
  // No instance exists when a service is about to be created, so the event identifies it by key
  // and its serial is 0.
  EXPECT_EQ(events[0].serial, 0u);
  EXPECT_EQ(events[1].point, UpdatePoint::kConfigureService);
  EXPECT_EQ(events[1].serial, new_instance->Serial());
  // Version and class come from the instance passed in, as the call itself names only the key.
  EXPECT_EQ(events[1].version, 2u);
  EXPECT_EQ(events[1].clsid, kPlainClsid);
  EXPECT_EQ(events[2].point, UpdatePoint::kOnUpdate);
  EXPECT_EQ(events[2].serial, new_instance->Serial());
  EXPECT_EQ(events[2].other, old_instance->Serial());
  EXPECT_EQ(events[2].answer, oru::kResultNotImplemented);
  EXPECT_EQ(events[3].answer, kFailure);
}

// Uses its own host instead of the fixture, which would bring a control along. The modules must
// then number instances and answer success by themselves.
TEST(UpdateTestModulesAlone, WithoutAControlEveryCallSucceeds) {
  UlmHost host;
  const LoadedModule module(UpdateServicePath("v1"));
  ASSERT_TRUE(module.ok()) << module.error();
  oru::objptr_t<IUpdateProbe> first;
  oru::objptr_t<IUpdateProbe> second;
  ASSERT_EQ(module.CreateInstance(&host.locator, kFullClsid, IUpdateProbe::kIid, first.put_void()),
            oru::kResultNoError);
  ASSERT_EQ(module.CreateInstance(&host.locator, kFullClsid, IUpdateProbe::kIid, second.put_void()),
            oru::kResultNoError);
  EXPECT_NE(first->Serial(), second->Serial());
  for (const CallCase& c : kCalls) {
    // Both instances are from v1; second only plays the previous one for Verify and Init.
    EXPECT_EQ(c.call(first.get(), second.get()), oru::kResultNoError) << c.name;
  }
  UpdateSettings read;
  EXPECT_EQ(As<IUpdateSettings>(first.get())->GetSettings(&read), oru::kResultNoError);
  EXPECT_EQ(read.level, 8u);  // the last SetSettings of the table
}

}  // namespace
}  // namespace oru_test
