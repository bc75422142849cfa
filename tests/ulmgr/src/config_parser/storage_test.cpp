// storage_test.cpp - how the reader's node access and attribute readers meet a failing storage.

#include "ulmgr/src/config_parser/storage.h"

#include <gtest/gtest.h>

#include <string>

#include "oru/exceptions.h"
#include "oru/result.h"
#include "oru/variant.h"
#include "stand_ins/host/memory_storage.h"
#include "tests/ulmgr/src/config_parser/config_reader.h"
#include "ulmgr/src/config_parser/version1.h"

namespace oru_test {
namespace {

namespace config_parser = ulm::detail::config_parser;
using stand_in::host::MemoryStorage;
using Op = MemoryStorage::Op;

// A document root with one component of class id 7.
oru::objptr_t<MemoryStorage> Document() {
  // The root is returned alive with its child attached, so that a test can set a failure on either
  // node before it parses.
  auto root = MemoryStorage::Create("config");
  oru::objptr_t<oru::IStorage> component;
  EXPECT_EQ(root->CreateChild("component", component.put()), 0);
  // Stored as an unsigned 32-bit number, not as text, so that it can be read as an id without a
  // bad cast.
  const oru::Variant clsid(uint32_t{7});
  EXPECT_EQ(component->WriteValue("clsid", &clsid, 0), 0);
  return root;
}

// Parses the tree without a file on disk: the folder is empty and "c.ulm" is only a name. The
// records are dropped, since the callers look at the failure alone.
std::string ParseFailure(MemoryStorage* root) {
  const oru::types::wstring_t folder;
  const oru::types::wstring_t file = W(u"c.ulm");
  const config_parser::Document document{folder, file, false, nullptr};
  ComponentRecords out;
  bool found = false;
  return FailureOf([&] { config_parser::ParseComponents(root, document, true, found, out); });
}

TEST(ConfigNodeAccess, AFailingNodeCallThrowsWithTheStoragesCodeAndItsLine) {
  struct Case {
    Op op;
    bool on_component;  // the failure is on the component, else on the root
    const char* failure;
  };
  // The line number in each text tells which call failed. Reading a child's name takes two calls
  // with a failure line each, so both have a case. The last case has the same line as the first,
  // because the children of the component are counted by the same code.
  const Case kCases[] = {
      {Op::kGetChildCount, false,
       "CheckResultFailedException at config_parser/storage(61): 0x80000045 (Access denied)"},
      {Op::kGetChildName, false,
       "CheckResultFailedException at config_parser/storage(67): 0x80000045 (Access denied)"},
      {Op::kGetChildNameFetch, false,
       "CheckResultFailedException at config_parser/storage(70): 0x80000045 (Access denied)"},
      {Op::kGetChild, false,
       "CheckResultFailedException at config_parser/storage(45): 0x80000045 (Access denied)"},
      // The component's children are read through the same access.
      {Op::kGetChildCount, true,
       "CheckResultFailedException at config_parser/storage(61): 0x80000045 (Access denied)"},
  };
  for (const Case& c : kCases) {
    // A new tree for each case, so that a failure set for one does not reach the next.
    auto root = Document();
    (c.on_component ? root->Child("component") : root.get())
        ->SetFailure(c.op, oru::kResultAccessDenied);
    EXPECT_EQ(ParseFailure(root.get()), c.failure) << static_cast<int>(c.op);
  }
  // Without a set failure the same tree parses, so the failures above come from the failing calls
  // and not from the document.
  EXPECT_EQ(ParseFailure(Document().get()), "no failure");
}

TEST(ConfigNodeAccess, TheNodesOwnName) {
  auto node = MemoryStorage::Create("component");
  EXPECT_EQ(std::string(config_parser::GetNodeName(node.get()).c_str()), "component");
  node->SetFailure(Op::kGetNameFetch, oru::kResultUnexpected);
  EXPECT_EQ(FailureOf([&] { (void)config_parser::GetNodeName(node.get()); }),
            "CheckResultFailedException at config_parser/storage(54): 0x80000040 (Unexpected)");
  // The name is asked for before it is fetched, so this failure shows first, at its own line, even
  // if the one set above still holds.
  node->SetFailure(Op::kGetName, oru::kResultUnexpected);
  EXPECT_EQ(FailureOf([&] { (void)config_parser::GetNodeName(node.get()); }),
            "CheckResultFailedException at config_parser/storage(51): 0x80000040 (Unexpected)");
}

TEST(ConfigAttributes, AbsenceGivesTheDefaultAndEveryOtherFailureIsLoud) {
  auto node = MemoryStorage::Create("component");
  // The position is what the last failure text reports as row 4, column 3.
  node->SetPosition(4, 3);
  const oru::Variant id(uint32_t{9}), timeout(int32_t{-1}), text(oru::types::string_t("x"));
  ASSERT_EQ(node->WriteValue("id", &id, 0), 0);
  ASSERT_EQ(node->WriteValue("timeout", &timeout, 0), 0);
  ASSERT_EQ(node->WriteValue("text", &text, 0), 0);

  // The stored 9 differs from the default 5, so the result shows that the attribute was really
  // read.
  EXPECT_EQ(config_parser::ReadIdAttribute(node.get(), "id", 5), 9u);
  EXPECT_EQ(config_parser::ReadTimeoutAttribute(node.get(), 0), -1);
  EXPECT_EQ(
      std::string(config_parser::ReadNarrowAttribute(node.get(), "text", oru::types::string_t("d"))
                      .c_str()),
      "x");
  // Three result codes count as absence, and for each of them the caller's default comes back.
  for (const oru::ResultCode absent :
       {oru::kResultNotFound, oru::kResultFileNotFound, oru::kResultPathNotFound}) {
    node->SetAbsentCode(absent);
    EXPECT_EQ(config_parser::ReadIdAttribute(node.get(), "missing", 5), 5u);
    EXPECT_EQ(Narrow(config_parser::ReadStringAttribute(node.get(), "missing", W(u"d"))), "d");
  }
  // Another type never turns into the default.
  EXPECT_EQ(FailureOf([&] { (void)config_parser::ReadIdAttribute(node.get(), "text", 5); }),
            "bad cast");
  // Nor does a failure that is not an absence.
  node->SetFailure(Op::kReadValue, oru::kResultInvalidType);
  EXPECT_EQ(FailureOf([&] { (void)config_parser::ReadIdAttribute(node.get(), "id", 5); }),
            "XmlStorageException at oru/util/helpers/storage(256): id at node component (row 4, "
            "column 3): 0x8000005d (Invalid type)");
}

}  // namespace
}  // namespace oru_test
