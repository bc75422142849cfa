// Copy-on-write service lists and component lists: snapshots, lookups, the interface index and
// the content swap.

#include "ulmgr/src/service_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "helpers/common/service_key_error.h"
#include "oru/sync/lock_traits.h"
#include "tests/ulmgr/src/ulm_test_support.h"
#include "ulmgr/src/component_list.h"

namespace ulm::detail {
namespace {

using oru_test::MakeEntry;

// Reduces entries to their keys in listed order, repeats included, so one comparison checks
// membership, order and duplicates together.
std::vector<oru::service_key_t> Keys(const EntryRefs& entries) {
  std::vector<oru::service_key_t> keys;
  for (const auto& entry : entries) keys.push_back(entry->Key());
  return keys;
}

TEST(ServiceList, AReadersSnapshotDoesNotSeeALaterInsertAndTheListStaysOne) {
  ServiceList list;
  ASSERT_TRUE(list.Insert(MakeEntry(5, u"five").get()));
  // This reference counts as a reader. It is what makes the next insert build a new snapshot
  // instead of changing the object `before` points to.
  const auto before = list.GetSnapshot();
  ASSERT_TRUE(list.Insert(MakeEntry(3, u"three").get()));  // a reader holds it: a copy
  EXPECT_EQ(Keys(before->Entries()), (std::vector<oru::service_key_t>{5}));
  auto after = list.GetSnapshot();
  EXPECT_NE(after.get(), before.get());
  EXPECT_EQ(Keys(after->Entries()), (std::vector<oru::service_key_t>{3, 5}));

  // Nobody but the list holds the snapshot: the change is made in place.
  ServiceSnapshot* current = after.get();
  // `after` has to be released before the insert, otherwise key 4 would also land in a copy. The
  // raw pointer in `current` keeps nothing alive and serves only to compare addresses. `before`
  // does not matter here, because it holds the older snapshot.
  after.reset();
  ASSERT_TRUE(list.Insert(MakeEntry(4, u"four").get()));
  EXPECT_EQ(list.GetSnapshot().get(), current);
  EXPECT_EQ(Keys(list.GetSnapshot()->Entries()), (std::vector<oru::service_key_t>{3, 4, 5}));
}

TEST(ServiceList, TakenKeysAbsentKeysAndErase) {
  ServiceList list;
  const auto first = MakeEntry(7, u"a");
  ASSERT_TRUE(list.Insert(first.get()));
  EXPECT_FALSE(list.Insert(MakeEntry(7, u"b").get())) << "the first of a key stays";
  // Both entries have key 7, so comparing keys would prove nothing; the address shows which of the
  // two stayed.
  EXPECT_EQ(list.FindByKey(7).get(), first.get());
  EXPECT_FALSE(list.FindByKey(8));
  EXPECT_FALSE(list.Erase(8));
  // Taken before the erase, so that the erase has a reader to respect: the list loses key 7 while
  // this snapshot still finds it.
  const auto held = list.GetSnapshot();
  EXPECT_TRUE(list.Erase(7));
  EXPECT_FALSE(list.FindByKey(7));
  EXPECT_EQ(held->FindByKey(7), first.get()) << "the older snapshot keeps it";
}

TEST(ServiceList, GetEntryByKeyThrowsServiceKeyError) {
  ServiceList list;
  try {
    (void)list.GetEntryByKey(42);
    FAIL() << "no exception";
  } catch (const tarvik::helpers::ServiceKeyError& error) {
    EXPECT_EQ(error.GetResultCode(), oru::kResultNotFound);
    EXPECT_EQ(error.GetServiceKey(), 42u);
    // File and line are compared with fixed values, so a change in the position the exception
    // reports fails here even when the result code and key are still right.
    EXPECT_STREQ(error.GetFile(), "service_entry");
    EXPECT_EQ(error.GetLine(), 189);
  }
}

TEST(ServiceList, InterfaceLookupsFollowTheIndexOrder) {
  ServiceList list;
  // The keys go in as 20, 10, 30, 40, so insertion order and key order differ and the lookups
  // below can tell them apart.
  ASSERT_TRUE(list.Insert(MakeEntry(20, u"b", 0x200, {5, 6}).get()));
  ASSERT_TRUE(list.Insert(MakeEntry(10, u"a", 0x100, {6}).get()));
  ASSERT_TRUE(list.Insert(MakeEntry(30, u"c", 0x300, {5, 5}).get()));
  ASSERT_TRUE(list.Insert(MakeEntry(40, u"d").get()));  // no component: not indexed

  EXPECT_EQ(list.FindByInterface(5)->Key(), 20u);
  // Key 10 offers interface 6 too and sorts before 20, yet 20, inserted earlier, is found. The
  // answer is therefore not simply the lowest key.
  EXPECT_EQ(list.FindByInterface(6)->Key(), 20u) << "equal ids keep the order of their items";
  EXPECT_FALSE(list.FindByInterface(7));
  // Entry 30 names interface 5 twice and is returned once for each mention, so callers have to
  // expect repeats.
  EXPECT_EQ(Keys(list.FindAllByInterface(5)), (std::vector<oru::service_key_t>{20, 30, 30}));
  // Interface id 0 selects every entry in key order. Key 40 appears here although it has no
  // component and cannot be reached through the index.
  EXPECT_EQ(Keys(list.FindAllByInterface(0)), (std::vector<oru::service_key_t>{10, 20, 30, 40}));
  EXPECT_TRUE(list.FindAllByInterface(7).empty());

  EXPECT_TRUE(list.Erase(20));
  // Erasing 20 must remove its index items for both 5 and 6: two mentions of 30 remain under 5,
  // and 6 now falls to key 10.
  EXPECT_EQ(Keys(list.FindAllByInterface(5)), (std::vector<oru::service_key_t>{30, 30}));
  EXPECT_EQ(list.FindByInterface(6)->Key(), 10u);
}

TEST(ServiceList, NamesAreCaseSensitiveAndCategoriesListed) {
  ServiceList list;
  ASSERT_TRUE(list.Insert(MakeEntry(1, u"Name", 0x10, {}, u"bases").get()));
  ASSERT_TRUE(list.Insert(MakeEntry(2, u"name", 0x20).get()));
  ASSERT_TRUE(list.Insert(MakeEntry(3, u"names").get()));
  // The names differ only in the case of one letter, so a lookup that ignored case could return
  // the wrong key of the two.
  EXPECT_EQ(list.GetEntryByName(oru::types::wstring_t(u"name"))->Key(), 2u);
  EXPECT_EQ(list.GetEntryByName(oru::types::wstring_t(u"Name"))->Key(), 1u);
  EXPECT_FALSE(list.GetEntryByName(oru::types::wstring_t(u"NAME")));
  // A prefix of three listed names must not match; only the whole name counts.
  EXPECT_FALSE(list.GetEntryByName(oru::types::wstring_t(u"nam")));
  // Just key 1 was made with a category; entries without one are left out.
  EXPECT_EQ(Keys(list.GetCategorizedEntries()), (std::vector<oru::service_key_t>{1}));
}

TEST(ServiceList, SwapContentKeepsTheListedEntryAndReindexesIt) {
  ServiceList list;
  const auto listed = MakeEntry(9, u"old", 0x100, {1});
  ASSERT_TRUE(list.Insert(listed.get()));
  oru_test::ShutdownProbe::Log log;
  oru::objptr_t<oru_test::ShutdownProbe> old_instance(new oru_test::ShutdownProbe(1, &log));
  // Gives the listed entry a live instance, so that the test can follow where it goes when the
  // contents change places.
  oru_test::MakeLive(*listed.get(), old_instance->AsShutdown());
  const auto replacement = MakeEntry(9, u"new", 0x200, {2});
  const auto other_key = MakeEntry(8, u"other", 0x300, {3});

  bool swapped = false;
  {
    // Both entries are write-locked for the whole swap. The result leaves the block in `swapped`,
    // so it is asserted, and the entries are looked up and read again, only after both guards have
    // been released.
    oru::lock_traits::WriteGuard old_guard(listed->Lock());
    oru::lock_traits::WriteGuard new_guard(replacement->Lock());
    swapped = list.SwapContent(*listed.get(), *replacement.get());
  }
  ASSERT_TRUE(swapped);
  EXPECT_EQ(list.FindByKey(9).get(), listed.get()) << "lookups find the same object";
  // The entry object stays but its interfaces change from 1 to 2, so the swap has to update the
  // index as well, or this lookup would still follow the old id.
  EXPECT_EQ(list.FindByInterface(2).get(), listed.get());
  EXPECT_FALSE(list.FindByInterface(1));
  {
    oru::lock_traits::ReadGuard guard(listed->Lock());
    EXPECT_TRUE(listed->NameUnlocked() == u"new");
    EXPECT_EQ(listed->ComponentUnlocked()->ClassId(), 0x200u);
    // The replacement had no live instance, so the listed entry now has none; the old instance
    // moved to the replacement together with the old name and component.
    EXPECT_EQ(listed->LiveUnlocked(), nullptr);
  }
  {
    oru::lock_traits::ReadGuard guard(replacement->Lock());
    EXPECT_TRUE(replacement->NameUnlocked() == u"old");
    EXPECT_EQ(replacement->ComponentUnlocked()->ClassId(), 0x100u);
    ASSERT_NE(replacement->LiveUnlocked(), nullptr);
    EXPECT_EQ(replacement->LiveUnlocked()->Instance(), old_instance->AsShutdown());
  }

  bool refused = true;
  {
    oru::lock_traits::WriteGuard guard(other_key->Lock());
    oru::lock_traits::WriteGuard listed_guard(listed->Lock());
    // Keys 9 and 8 differ, so the swap is refused although both entries are locked as required.
    refused = !list.SwapContent(*listed.get(), *other_key.get());
  }
  EXPECT_TRUE(refused) << "the keys differ";
}

TEST(ServiceList, DetachAllHandsOverEveryEntry) {
  ServiceList list;
  ASSERT_TRUE(list.Insert(MakeEntry(2, u"b").get()));
  ASSERT_TRUE(list.Insert(MakeEntry(1, u"a").get()));
  // The whole snapshot is handed to the caller, still sorted although key 2 went in first, and the
  // list is left empty.
  const auto taken = list.DetachAll();
  EXPECT_EQ(Keys(taken->Entries()), (std::vector<oru::service_key_t>{1, 2}));
  EXPECT_TRUE(list.GetSnapshot()->Entries().empty());
  EXPECT_FALSE(list.FindByKey(1));
}

TEST(ComponentList, LookupsChangesAndTheUnknownClassId) {
  ComponentList list;
  // Made without a record, this component is missing from the search for interface 6 but is
  // counted when id 0 asks for all of them.
  const oru::objptr_t<Component> a(new Component(0x30, nullptr));
  const oru::objptr_t<Component> b =
      CreateComponent(oru_test::MakeRecord(1, 0x10, u"b", u"m.dll", {5, 6}), nullptr);
  const oru::objptr_t<Component> c =
      CreateComponent(oru_test::MakeRecord(2, 0x20, u"c", u"m.dll", {6}), nullptr);
  ASSERT_TRUE(list.Insert(a.get()));
  ASSERT_TRUE(list.Insert(b.get()));
  ASSERT_TRUE(list.Insert(c.get()));
  EXPECT_FALSE(list.Insert(a.get()));
  EXPECT_EQ(list.Find(0x20).get(), c.get());
  std::vector<oru::clsid_t> ids;
  for (const auto& component : list.FindAllByInterface(6)) ids.push_back(component->ClassId());
  EXPECT_EQ(ids, (std::vector<oru::clsid_t>{0x10, 0x20}));
  EXPECT_EQ(list.FindAllByInterface(0).size(), 3u);

  const oru::objptr_t<Component> b2(new Component(0x10, nullptr));
  // Replacement goes by class id: 0x30 cannot give way to 0x10, while `b`, which has the same id
  // as `b2`, can.
  EXPECT_FALSE(list.Replace(*a.get(), b2.get())) << "the class ids differ";
  EXPECT_TRUE(list.Replace(*b.get(), b2.get()));
  EXPECT_EQ(list.Find(0x10).get(), b2.get());
  EXPECT_TRUE(list.Erase(0x10));
  EXPECT_FALSE(list.Erase(0x10));

  // Class id 0x10 was erased just above, so the throwing lookup must fail and name that id in its
  // exception.
  try {
    (void)list.GetComponent(0x10);
    FAIL() << "no exception";
  } catch (const tarvik::helpers::ComponentError& error) {
    EXPECT_EQ(error.GetResultCode(), oru::kResultNotFound);
    EXPECT_EQ(error.GetClassId(), 0x10u);
    EXPECT_STREQ(error.GetFile(), "component_entry");
    EXPECT_EQ(error.GetLine(), 76);
    EXPECT_TRUE(error.description() == u"Can't find component in component list");
  }
}

}  // namespace
}  // namespace ulm::detail
