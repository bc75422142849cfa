// updateable_categories_provider_test.cpp - the host's update categories: order, paths, failures.

#include "stand_ins/host/updateable_categories_provider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oru/result.h"

namespace stand_in::host {
namespace {

using Names = std::vector<std::u16string>;

// Starts from a list that already has an entry, so that both outcomes show: a successful call must
// replace "left over", and a failed one must leave it as the only name returned.
Names Categories(UpdateableCategoriesProvider* provider, oru::ResultCode expected = 0) {
  oru::types::vector_t<oru::types::wstring_t> out;
  out.push_back(oru::types::wstring_t(u"left over"));
  EXPECT_EQ(provider->GetCategories(&out), expected);
  Names names;
  for (const auto& name : out) names.emplace_back(name.data(), name.size());
  return names;
}

TEST(UpdateableCategoriesProvider, ListsCategoriesInTheOrderOfAdditionWithTheirPaths) {
  auto provider = UpdateableCategoriesProvider::Create();
  EXPECT_EQ(Categories(provider.get()), Names{});
  provider->AddCategory(u"bases", u"/storages/bases");
  provider->AddCategory(u"core", u"/storages/core");
  provider->AddCategory(u"bases", u"/storages/bases2");  // a new path, same place
  // Adding "bases" again neither lists it twice nor moves it behind "core"; only its path changes,
  // as the first case below shows.
  EXPECT_EQ(Categories(provider.get()), (Names{u"bases", u"core"}));

  struct Case {
    const char16_t* category;
    oru::ResultCode code;
    const char16_t* path;  // what the out string holds afterwards
  };
  // Lookup is exact: "Core" does not find "core", and an empty name is simply not found rather
  // than an invalid argument.
  const Case cases[] = {
      {u"bases", 0, u"/storages/bases2"},
      {u"core", 0, u"/storages/core"},
      {u"Core", oru::kResultNotFound, u"untouched"},
      {u"", oru::kResultNotFound, u"untouched"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so a path written by an earlier one cannot pass for the result of
    // this one.
    oru::types::wstring_t path(u"untouched");
    EXPECT_EQ(provider->GetStoragePath(oru::types::wstring_t(c.category), &path), c.code);
    EXPECT_EQ(std::u16string(path.data(), path.size()), c.path);
  }
  // The category exists, so the missing out pointer is the only reason left to refuse.
  EXPECT_EQ(provider->GetStoragePath(oru::types::wstring_t(u"core"), nullptr),
            oru::kResultInvalidArgument);
  EXPECT_EQ(provider->GetCategories(nullptr), oru::kResultInvalidArgument);
  EXPECT_EQ(provider->UnusedSlot4(), oru::kResultNotImplemented);
}

TEST(UpdateableCategoriesProvider, AnswersTheFailuresItIsGivenAndLeavesTheOutputAlone) {
  auto provider = UpdateableCategoriesProvider::Create();
  provider->AddCategory(u"bases", u"/storages/bases");
  provider->AddCategory(u"core", u"/storages/core");
  provider->FailListing(oru::kResultAccessDenied);
  EXPECT_EQ(Categories(provider.get(), oru::kResultAccessDenied), Names{u"left over"});
  provider->FailListing(0);
  // Lifting the failure brings back both names, so the categories themselves were kept while
  // listing failed.
  EXPECT_EQ(Categories(provider.get()), (Names{u"bases", u"core"}));

  // This failure is tied to one category: "bases" goes on answering 0 while "core" fails.
  provider->FailPath(u"core", oru::kResultPathNotFound);
  oru::types::wstring_t path(u"untouched");
  EXPECT_EQ(provider->GetStoragePath(oru::types::wstring_t(u"core"), &path),
            oru::kResultPathNotFound);
  // Checked before the next call, which succeeds and overwrites the string.
  EXPECT_EQ(std::u16string(path.data(), path.size()), u"untouched");
  EXPECT_EQ(provider->GetStoragePath(oru::types::wstring_t(u"bases"), &path), 0);
  // Code 0 removes the failure, and the path given to AddCategory is found again.
  provider->FailPath(u"core", 0);
  EXPECT_EQ(provider->GetStoragePath(oru::types::wstring_t(u"core"), &path), 0);
}

}  // namespace
}  // namespace stand_in::host
