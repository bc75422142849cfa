// The service database's information operations: names, the services and components that
// offer an interface, their descriptions, and services registered and removed at run time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/common/exception.h"
#include "helpers/common/service_key_error.h"
#include "oru/result.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/errors.h"

namespace ulm::detail {
namespace {

using oru_test::CatchAs;
using oru_test::MakeRecord;
using Keys = std::vector<uint32_t>;

// Copies the library vector into a std::vector, so that gtest can compare it with a braced list
// and print both sides. Order and repeats are kept, and the interface tests depend on both.
Keys AsKeys(const oru::types::vector_t<uint32_t>& values) {
  return Keys(values.begin(), values.end());
}

class DatabaseInfoTest : public ::testing::Test {
 protected:
  // Registers three services out of key order (30, 10, 20), so that a result sorted by key differs
  // from one in registration order. Interface 7 is offered by 30 and 10, and 9 is listed twice by
  // 10. Service 20 offers none and has its dependencies switched off.
  DatabaseInfoTest() {
    oru::types::vector_t<ComponentRecord> records;
    records.push_back(MakeRecord(30, 0x300, u"gamma", u"g.dll", {7, 8}));
    ComponentRecord prototype = MakeRecord(10, 0x100, u"alpha", u"a.dll", {7, 9, 9});
    prototype.prototype = true;
    prototype.autostart = true;
    prototype.timeout = -1;
    prototype.tracer_prefix = oru::types::string_t("al");
    prototype.dependencies.push_back(30);
    prototype.settings_type_id = 0x5e7;
    prototype.construct_iface_id = 0xc0;
    prototype.settings_iface_id = 0x5e;
    records.push_back(prototype);
    ComponentRecord off = MakeRecord(20, 0x200, u"beta", u"b.dll");
    off.dependencies_enabled = false;
    records.push_back(off);
    database_.RegisterComponents(records, nullptr);
  }

  oru::types::vector_t<uint32_t> Services(oru::iid_t iid) {
    oru::types::vector_t<uint32_t> keys;
    keys.push_back(0xdead);  // whatever was there goes
    database_.GetAvailableServices(iid, &keys);
    return keys;
  }
  // Seeds the list as Services does. An empty result for an unknown interface therefore also shows
  // that the call clears its output when it finds nothing.
  oru::types::vector_t<uint32_t> Components(oru::iid_t iid) {
    oru::types::vector_t<uint32_t> ids;
    ids.push_back(0xdead);
    database_.GetAvailableComponents(iid, &ids);
    return ids;
  }

  // The database is built from the address of this host's locator, so the host has to be declared
  // first. Members are destroyed in reverse order, so the locator also outlives the database.
  oru_test::UlmHost host_;
  oru_test::ShutdownProbe::Log log_;
  Database database_{&host_.locator};
};

TEST_F(DatabaseInfoTest, NamesByKey) {
  oru::types::wstring_t name(u"left alone");
  EXPECT_EQ(database_.GetServiceName(20, &name), oru::kResultNoError);
  EXPECT_TRUE(name == u"beta");
  // The string still holds "beta" from the lookup before. An unknown key is answered with a code,
  // not an exception, and must not touch the output.
  EXPECT_EQ(database_.GetServiceName(99, &name), oru::kResultNotFound);
  EXPECT_TRUE(name == u"beta");
}

TEST_F(DatabaseInfoTest, ServicesAndComponentsByInterface) {
  // Interface 0 filters nothing out: service 20 is listed although it offers no interface at all.
  EXPECT_EQ(AsKeys(Services(0)), (Keys{10, 20, 30})) << "all, in ascending key order";
  // 30 was registered before 10, so it comes first here, although the unfiltered list above starts
  // with 10.
  EXPECT_EQ(AsKeys(Services(7)), (Keys{30, 10})) << "in the order the entries were indexed";
  EXPECT_EQ(AsKeys(Services(9)), (Keys{10, 10})) << "an id listed twice comes twice";
  EXPECT_TRUE(Services(0x77).empty());
  // Class ids come in ascending order too, although 0x300 was registered first.
  EXPECT_EQ(AsKeys(Components(0)), (Keys{0x100, 0x200, 0x300}));
  EXPECT_EQ(AsKeys(Components(8)), (Keys{0x300}));
  EXPECT_TRUE(Components(0x77).empty());
}

TEST_F(DatabaseInfoTest, DescriptionsOfServicesAndComponents) {
  tarvik::config::ServiceInfo info;
  database_.GetServiceInfo(10, &info);
  EXPECT_EQ(info.key, 10u);
  EXPECT_TRUE(info.name == u"alpha");
  EXPECT_EQ(info.clsid, 0x100u);
  // The prototype flag is 1, as the registration test below reads back, so autostart adds 2.
  EXPECT_EQ(info.flags, 3u) << "prototype and autostart";
  EXPECT_EQ(info.timeout, -1);
  EXPECT_EQ(AsKeys(info.dependencies), (Keys{30}));
  EXPECT_TRUE(info.tracer_prefix == "al");
  // The same record is filled again, so the flags falling from 3 to 0 and the prefix "al" becoming
  // empty show that old values are overwritten, not merged.
  database_.GetServiceInfo(20, &info);
  EXPECT_EQ(info.flags, 0u);
  EXPECT_EQ(AsKeys(info.dependencies), (Keys{0})) << "dependencies off: any key";
  EXPECT_TRUE(info.tracer_prefix.empty());

  const auto unknown =
      CatchAs<tarvik::helpers::ServiceKeyError>([&] { database_.GetServiceInfo(99, &info); });
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->GetResultCode(), oru::kResultNotFound);
  EXPECT_EQ(info.key, 20u) << "a failed call leaves the record";

  tarvik::config::ComponentInfo component;
  database_.GetComponentInfo(0x100, &component);
  EXPECT_EQ(component.clsid, 0x100u);
  // "alpha" is the name of the service; the description of its component carries none.
  EXPECT_TRUE(component.name.empty());
  EXPECT_EQ(component.settings_type_id, 0x5e7u);
  EXPECT_EQ(component.construct_iface_id, 0xc0u);
  EXPECT_EQ(component.settings_iface_id, 0x5eu);
  // The record lists 7, 9, 9 and the repeat survives, so there are three entries, with 9 at index
  // 2.
  ASSERT_EQ(component.interfaces.size(), 3u);
  EXPECT_EQ(component.interfaces[0].iid, 7u);
  EXPECT_EQ(component.interfaces[2].iid, 9u);
  EXPECT_TRUE(component.interfaces[1].name.empty());

  // A factory-only component has its class id and nothing else.
  database_.RegisterFactory(0x500, nullptr);
  // Still holds the ids and the three interfaces of 0x100, so the zeros and the empty list below
  // also prove that the call resets each of them.
  database_.GetComponentInfo(0x500, &component);
  EXPECT_EQ(component.clsid, 0x500u);
  EXPECT_EQ(component.settings_type_id, 0u);
  EXPECT_EQ(component.construct_iface_id, 0u);
  EXPECT_EQ(component.settings_iface_id, 0u);
  EXPECT_TRUE(component.interfaces.empty());
  const auto missing = CatchAs<tarvik::helpers::ComponentError>(
      [&] { database_.GetComponentInfo(0x999, &component); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->GetResultCode(), oru::kResultNotFound);
  EXPECT_TRUE(missing->description() == u"Can't find component in component list");
}

TEST_F(DatabaseInfoTest, ARegisteredServiceTracesUnderItsOwnNameAndTakesNoKeyOfItsOwn) {
  tarvik::config::ServiceInfo info;
  info.key = 40;
  info.name = oru::types::wstring_t(u"abc");
  info.clsid = 0x300;
  info.flags = tarvik::config::ServiceInfo::kPrototype;
  info.timeout = 5;
  info.dependencies.push_back(10);
  // Differs from the name on purpose: reading back "abc" shows that the prefix is taken from the
  // name and this value is dropped.
  info.tracer_prefix = oru::types::string_t("ignored");
  database_.RegisterServiceInfo(info);

  tarvik::config::ServiceInfo read;
  database_.GetServiceInfo(40, &read);
  EXPECT_TRUE(read.tracer_prefix == "abc");
  EXPECT_EQ(read.flags, 1u);
  EXPECT_EQ(read.timeout, 5);
  EXPECT_EQ(AsKeys(read.dependencies), (Keys{10}));
  // The registration names no interfaces. Class 0x300 offers 7 and 8, so key 40 joins the list for
  // 7, after the two services indexed earlier.
  EXPECT_EQ(AsKeys(Services(7)), (Keys{30, 10, 40})) << "found through its component's ids";
}

TEST_F(DatabaseInfoTest, ARegistrationFailsForATakenKeyOrAnUnknownClassAndChangesNothing) {
  tarvik::config::ServiceInfo info;
  info.key = 30;
  info.name = oru::types::wstring_t(u"usurper");
  // A known class, so the taken key is the one thing wrong here. The second half turns this round,
  // with the free key 50 and an unknown class.
  info.clsid = 0x100;
  const auto taken = CatchAs<ServiceEntryError>([&] { database_.RegisterServiceInfo(info); });
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->GetResultCode(), oru::kResultAlreadyExists);
  // The file label and the number are compared as fixed values, so they belong to the expected
  // behaviour and must survive when code is moved around.
  EXPECT_STREQ(taken->GetFile(), "db");
  EXPECT_EQ(taken->GetLine(), 792);
  EXPECT_TRUE(taken->description().empty());
  oru::types::wstring_t name;
  ASSERT_EQ(database_.GetServiceName(30, &name), oru::kResultNoError);
  EXPECT_TRUE(name == u"gamma") << "the first stays";

  info.key = 50;
  info.clsid = 0x999;
  const auto unknown =
      CatchAs<tarvik::helpers::ComponentError>([&] { database_.RegisterServiceInfo(info); });
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->GetResultCode(), oru::kResultNotFound);
  // The failed call must not leave a half-made entry behind under the new key.
  EXPECT_EQ(database_.GetServiceName(50, &name), oru::kResultNotFound);
}

TEST_F(DatabaseInfoTest, UnregisteringARunningSingletonReleasesItWithoutShutdown) {
  oru::objptr_t<oru_test::ShutdownProbe> probe(new oru_test::ShutdownProbe(1, &log_));
  {
    // This reference is confined to the inner scope. If it lived on, it would keep the entry and
    // its instance alive past the unregistration, and the count below could not fall to 1.
    const EntryRef entry = database_.Services().FindByKey(30);
    oru_test::MakeLive(*entry.get(), probe->AsShutdown());
  }
  // One reference is the test's own, the other belongs to the entry's live record.
  EXPECT_EQ(probe->Count(), 2u);
  database_.UnregisterServiceInfo(30);
  EXPECT_FALSE(database_.Services().FindByKey(30));
  EXPECT_EQ(probe->Count(), 1u) << "the entry and its instance went at once";
  EXPECT_TRUE(database_.Components().Find(0x300)) << "the component stays";
  const auto unknown =
      CatchAs<tarvik::helpers::ServiceKeyError>([&] { database_.UnregisterServiceInfo(30); });
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->GetResultCode(), oru::kResultNotFound);
  // Finalizing after the removal shows that the instance is not remembered for a later shutdown
  // either.
  database_.Finalize();
  EXPECT_TRUE(log_.calls.empty()) << "the database never asked it to shut down";
}

}  // namespace
}  // namespace ulm::detail
