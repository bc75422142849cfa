// What the update entry points make of their reports: the category of an installed update and
// of a data-storage change, the updated names, and the records that updated files drop.

#include "ulmgr/src/update_files.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/ulmgr/src/ulm_test_support.h"

namespace ulm::detail {
namespace {

using oru::types::wstring_t;

// Feeds hand-made reports and records to the free functions behind the update entry points, with
// no manager involved. Reports become a category, whose files are then joined into a text or
// flattened into a list of names, and that kind of list decides which component records are
// dropped. The small builders here only make input and turn results into standard containers that
// compare easily.
template <class T>
oru::types::vector_t<T> Vec(std::initializer_list<T> items) {
  oru::types::vector_t<T> out;
  for (const T& item : items) out.push_back(item);
  return out;
}

std::vector<std::u16string> Names(const ulm::UpdateCategory& category) {
  std::vector<std::u16string> names;
  for (const auto& file : category.files) {
    // Neither kind of report fills the second member of an entry, so it is checked for each file
    // on the way.
    EXPECT_TRUE(file.second.empty());
    names.emplace_back(file.file_name.c_str());
  }
  return names;
}

updater::FileInfo File(const char16_t* name, int32_t status) {
  updater::FileInfo file(wstring_t(name), wstring_t(u"C:\\somewhere"));
  file.status = status;
  return file;
}

TEST(UpdateFiles, AnInstalledUpdateKeepsTheFilesWithAStatusInOrder) {
  updater::UpdateInfo update;
  update.component = wstring_t(u"UpdateCategory");
  // Any status other than 0 keeps a file, also the negative one: of the four, only same.dll is
  // left out and the others keep their order.
  update.files =
      Vec({File(u"a.ulm", 1), File(u"same.dll", 0), File(u"b.dll", -3), File(u"c.ulm", 2)});
  const ulm::UpdateCategory category = CategoryOfInstalledUpdate(update);
  EXPECT_TRUE(category.name == u"UpdateCategory");
  EXPECT_EQ(Names(category), (std::vector<std::u16string>{u"a.ulm", u"b.dll", u"c.ulm"}));
  EXPECT_TRUE(JoinFileNames(category) == u"a.ulm,b.dll,c.ulm");

  update.files = Vec({File(u"a.ulm", 0), File(u"b.dll", 0)});
  // With all files filtered out the category is still returned, just without files.
  EXPECT_TRUE(CategoryOfInstalledUpdate(update).files.empty());
}

TEST(UpdateFiles, AStorageChangeKeepsKindsOneToThree) {
  storage::DataStorageChange change;
  change.storage_path = wstring_t(u"storage:update");
  const struct {
    const char16_t* name;
    uint32_t kind;
  } kEntries[] = {{u"k0", 0}, {u"k1", 1}, {u"k2", 2}, {u"k3", 3}, {u"k4", 4}, {u"kx", 0xffffffff}};
  // Both sides of the range are covered: 0 and 4 lie just outside 1 to 3, and 0xffffffff would be
  // -1 in a signed comparison and pass a test of the upper bound alone.
  for (const auto& e : kEntries) change.entries.push_back({wstring_t(e.name), e.kind});
  const ulm::UpdateCategory category = CategoryOfStorageChange(&change);
  EXPECT_TRUE(category.name.empty());
  EXPECT_EQ(Names(category), (std::vector<std::u16string>{u"k1", u"k2", u"k3"}));

  change.entries.clear();
  change.entries.push_back({wstring_t(u"x"), 0});
  change.entries.push_back({wstring_t(u"y"), 4});
  EXPECT_TRUE(CategoryOfStorageChange(&change).files.empty());
  // A null change is accepted and gives a category without files.
  EXPECT_TRUE(CategoryOfStorageChange(nullptr).files.empty());
  EXPECT_TRUE(JoinFileNames(CategoryOfStorageChange(nullptr)).empty());
}

TEST(UpdateFiles, UpdatedNamesFollowCategoryAndFileOrder) {
  UpdateCategories categories;
  categories.resize(2);
  categories[0].files =
      Vec<ulm::UpdateFileEntry>({{wstring_t(u"b.ulm"), {}}, {wstring_t(u"a.dll"), {}}});
  // The second member is set here to show that it neither replaces the file name nor keeps the
  // entry out of the list.
  categories[1].files = Vec<ulm::UpdateFileEntry>({{wstring_t(u"c.ulm"), wstring_t(u"kept")}});
  const PathList names = UpdatedFileNames(categories);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_TRUE(names[0] == u"b.ulm" && names[1] == u"a.dll" && names[2] == u"c.ulm");
  EXPECT_TRUE(UpdatedFileNames(UpdateCategories()).empty());
}

TEST(UpdateFiles, RecordsOfUpdatedFilesAreDroppedByNameWithoutCaseOrFolder) {
  ComponentRecords records;
  const struct {
    oru::service_key_t key;
    const char16_t* file;
  } kRecords[] = {
      {1, u"C:\\product\\a.ulm"},   // the updated name in another case
      {2, u"C:\\product\\b.ulm"},   // not updated
      {3, u"/other/folder/a.ulm"},  // same name, other folder: dropped as well
      {4, u"a.ulm.bak"},            // only the whole name counts
      {5, u"C:\\product\\A.ULM\\c.ulm"},
      {6, u"a.ulm"},
  };
  for (const auto& r : kRecords) {
    records.push_back(oru_test::MakeRecord(r.key, r.key, u"s"));
    records.back().config_file = wstring_t(r.file);
  }
  // The folder is cut off and case ignored, so keys 1, 3 and 6 match. Key 5 stays because A.ULM is
  // only a folder in its path and the file is c.ulm.
  DropRecordsOfFiles(records, Vec({wstring_t(u"A.ULM")}));
  std::vector<oru::service_key_t> kept;
  for (const auto& record : records) kept.push_back(record.service_key);
  EXPECT_EQ(kept, (std::vector<oru::service_key_t>{2, 4, 5}));

  // An empty list drops nothing, so the three records left by the call above remain.
  DropRecordsOfFiles(records, PathList());
  EXPECT_EQ(records.size(), 3u);
}

}  // namespace
}  // namespace ulm::detail
