/*
 * Drives the storage helpers against an in-memory node and a hand-written stub, checking both
 * their results and the errors they raise. Before a call the node is primed with failures for
 * chosen operations, with the code it gives for absent entries, or with a row and column. One
 * table drives the error checks, where ErrorText breaks the caught exception into text, code, line
 * and type, and a second drives the absence checks. Expected source lines are literal numbers, so
 * moving code in the helpers' source means updating them here.
 */
#include "oru/util/storage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "oru/result.h"
#include "oru/text_conversion.h"
#include "oru/wrappers/xml_storage_exception.h"
#include "stand_ins/host/memory_storage.h"

namespace oru::util::helpers {
namespace {

using stand_in::host::MemoryStorage;
using Op = MemoryStorage::Op;

std::string Narrow(const types::wstring_t& wide) {
  const types::string_t narrow = ToNarrowString(wide);
  return std::string(narrow.c_str(), narrow.size());
}

// Runs `call`, which must throw a storage error; returns it for inspection.
template <class Call>
std::string ErrorText(Call call, ResultCode* code, int32_t* line, bool* positioned) {
  // Handlers are tried in order: an XmlStorageException stops at the first and sets *positioned to
  // true, and only other InvalidResultException errors reach the second. Any other exception type
  // leaves this helper and fails the running test.
  try {
    call();
  } catch (const wrappers::XmlStorageException& e) {
    *code = e.GetResultCode();
    *line = e.GetLine();
    *positioned = true;
    EXPECT_STREQ(e.GetFile(), "oru/util/helpers/storage");
    EXPECT_STREQ(e.what(), "XmlStorageException");
    return Narrow(e.description());
  } catch (const InvalidResultException& e) {
    *code = e.GetResultCode();
    *line = e.GetLine();
    *positioned = false;
    EXPECT_STREQ(e.GetFile(), "oru/util/helpers/storage");
    return Narrow(e.description());
  }
  // Reached only when the call returned normally. The outputs then keep what the caller put in
  // them.
  ADD_FAILURE() << "no storage error";
  return {};
}

// One helper call and the error it must raise. The line is what GetLine must return, and subject
// is the text in front of " at node root". The call is a plain function pointer, which works
// because the lambdas in the table capture nothing.
struct ErrorCase {
  const char* what;
  Op op;
  int32_t line;
  const char* subject;
  void (*call)(IStorage*);
};

const ErrorCase kErrors[] = {
    {"GetChildCount", Op::kGetChildCount, 146, "", [](IStorage* n) { GetChildCount(n); }},
    {"OpenChild", Op::kOpenChild, 168, "settings", [](IStorage* n) { OpenChild(n, "settings"); }},
    {"GetChild", Op::kGetChild, 177, "4", [](IStorage* n) { GetChild(n, 4); }},
    {"OpenChildIfExists", Op::kOpenChild, 198, "settings",
     [](IStorage* n) {
       objptr_t<IStorage> child;
       OpenChildIfExists(n, "settings", child);
     }},
    {"GetValueCount", Op::kGetValueCount, 233, "", [](IStorage* n) { GetValueCount(n); }},
    {"GetValueName", Op::kGetValueName, 242, "7", [](IStorage* n) { GetValueName(n, 7); }},
    {"ReadValue", Op::kReadValue, 256, "enabled", [](IStorage* n) { ReadEnabled(n); }},
    {"ReadValueIfExists", Op::kReadValue, 281, "",
     [](IStorage* n) {
       types::string_t text;
       ReadValueIfExists(n, text);
     }},
    {"OpenOrCreateChild open", Op::kOpenChild, 331, "settings",
     [](IStorage* n) {
       IStorage* child = nullptr;
       OpenOrCreateChild(n, "settings", &child);
     }},
    {"OpenOrCreateChild create", Op::kCreateChild, 327, "settings",
     [](IStorage* n) {
       IStorage* child = nullptr;
       OpenOrCreateChild(n, "settings", &child);
     }},
    {"CreateChild", Op::kCreateChild, 341, "settings",
     [](IStorage* n) { CreateChild(n, "settings"); }},
    {"RemoveChildIfExists", Op::kRemoveChild, 361, "settings",
     [](IStorage* n) { RemoveChildIfExists(n, "settings"); }},
    {"WriteValue", Op::kWriteValue, 372, "name",
     [](IStorage* n) { WriteValue(n, "name", types::string_t("x")); }},
    {"ReadVariantAt", Op::kReadValueAt, 419, "2", [](IStorage* n) { ReadVariantAt(n, 2); }},
    {"WriteVariant", Op::kWriteValue, 454, "v",
     [](IStorage* n) { WriteVariant(n, "v", Variant(uint32_t{5})); }},
};

TEST(StorageHelpers, ErrorTextsNameSubjectNodeAndPosition) {
  for (const auto& c : kErrors) {
    for (bool with_position : {false, true}) {
      auto node = MemoryStorage::Create("root");
      if (with_position) node->SetPosition(3, 7);
      // The create path of OpenOrCreateChild needs an absent child first.
      if (c.op == Op::kCreateChild) node->SetAbsentCode(kResultPathNotFound);
      // For the create row of OpenOrCreateChild this denies only the create: the open answers
      // path-not-found, which the helper takes as absence, so it goes on.
      node->SetFailure(c.op, kResultAccessDenied);
      ResultCode code = 0;
      int32_t line = 0;
      bool positioned = false;
      const std::string text = ErrorText([&] { c.call(node.get()); }, &code, &line, &positioned);
      // With subject "settings" and a position this gives "settings at node root (row 3, column
      // 7)". The position also decides the exception type checked below.
      std::string expected = std::string(c.subject) + " at node root";
      if (with_position) expected += " (row 3, column 7)";
      EXPECT_EQ(text, expected) << c.what;
      EXPECT_EQ(code, kResultAccessDenied) << c.what;
      EXPECT_EQ(line, c.line) << c.what;
      EXPECT_EQ(positioned, with_position) << c.what;
    }
  }
}

struct AbsenceCase {
  ResultCode code;
  bool node_absent;   // OpenChildIfExists, RemoveChildIfExists, OpenOrCreateChild
  bool value_absent;  // ReadValueIfExists
};

// A code that counts as an absent node here also counts as an absent value, but not the reverse:
// the third is accepted only by ReadValueIfExists. The last is accepted by neither and shows that
// other failures still throw.
constexpr AbsenceCase kAbsence[] = {
    {Code(0x80010103), true, true},
    {Code(0x8000004c), true, true},
    {Code(0x80010102), false, true},
    {Code(0x80000045), false, false},
};

TEST(StorageHelpers, EachFunctionAcceptsItsOwnAbsenceSet) {
  for (const auto& c : kAbsence) {
    auto node = MemoryStorage::Create("root");
    node->SetAbsentCode(c.code);
    // Starting with a node in the holder makes it visible if an absent child resets or replaces
    // it.
    objptr_t<IStorage> holder(MemoryStorage::Create("kept").get());
    IStorage* kept = holder.get();
    if (c.node_absent) {
      EXPECT_FALSE(OpenChildIfExists(node.get(), "missing", holder));
      EXPECT_EQ(holder.get(), kept);  // the holder keeps what it had
      EXPECT_FALSE(RemoveChildIfExists(node.get(), "missing"));
      // OpenOrCreateChild hands back a raw pointer with a reference that the caller owns, hence
      // the Release below.
      IStorage* created = nullptr;
      OpenOrCreateChild(node.get(), "missing", &created);
      ASSERT_NE(created, nullptr);
      created->Release();
      EXPECT_NE(node->Child("missing"), nullptr);
    } else {
      EXPECT_THROW(OpenChildIfExists(node.get(), "missing", holder), InvalidResultException);
      EXPECT_THROW(RemoveChildIfExists(node.get(), "missing"), InvalidResultException);
      IStorage* created = nullptr;
      EXPECT_THROW(OpenOrCreateChild(node.get(), "missing", &created), InvalidResultException);
      EXPECT_EQ(node->Child("missing"), nullptr);  // no create after another failure
    }
    types::string_t text("untouched");
    if (c.value_absent) {
      EXPECT_FALSE(ReadValueIfExists(node.get(), text));
      EXPECT_TRUE(text == "untouched");
    } else {
      EXPECT_THROW(ReadValueIfExists(node.get(), text), InvalidResultException);
    }
    // ReadValue has no absence at all.
    try {
      ReadEnabled(node.get());
      ADD_FAILURE() << "ReadValue of an absent value must throw";
    } catch (const InvalidResultException& e) {
      EXPECT_EQ(e.GetResultCode(), c.code);
    }
  }
}

TEST(StorageHelpers, TypedReadsAndWritesRoundTripAndAWrongTypeIsABadCast) {
  auto node = MemoryStorage::Create("root");
  WriteValue(node.get(), "wide", types::wstring_t(u"wert"));
  WriteValue(node.get(), "narrow", types::string_t("value"));
  WriteEnabled(node.get(), true);
  EXPECT_TRUE(ReadValue<types::wstring_t>(node.get(), "wide") == u"wert");
  EXPECT_TRUE(ReadValue<types::string_t>(node.get(), "narrow") == "value");
  EXPECT_TRUE(ReadEnabled(node.get()));
  // A narrow string is not converted when a wide one is asked for. This line proves that the read
  // throws, so the try block after it only needs to check the message.
  EXPECT_THROW(ReadValue<types::wstring_t>(node.get(), "narrow"), std::bad_cast);
  try {
    ReadValue<types::wstring_t>(node.get(), "narrow");
  } catch (const std::bad_cast& e) {
    EXPECT_STREQ(e.what(), "bad cast");
  }
  EXPECT_TRUE(ReadValue<types::string_t>(node.get(), "narrow") == "value");  // unchanged

  WriteValue(node.get(), "", types::string_t("own text"));
  types::string_t text;
  EXPECT_TRUE(ReadValueIfExists(node.get(), text));
  EXPECT_TRUE(text == "own text");

  // Four writes gave four values: wide, narrow, the enabled flag and the own text. Indexes follow
  // the order of writing here, so 0 is wide and 1 is narrow.
  EXPECT_EQ(GetValueCount(node.get()), 4u);
  EXPECT_TRUE(GetValueName(node.get(), 1) == "narrow");
  const Variant first = ReadVariantAt(node.get(), 0);
  EXPECT_EQ(first.Type(), vt::kWideString);
}

TEST(StorageHelpers, ChildrenAndNames) {
  auto node = MemoryStorage::Create("root");
  auto a = CreateChild(node.get(), "a");
  auto b = CreateChild(node.get(), "b");
  EXPECT_EQ(GetChildCount(node.get()), 2u);
  EXPECT_TRUE(GetStorageName(GetChild(node.get(), 1).get()) == "b");
  EXPECT_EQ(OpenChild(node.get(), "a").get(), a.get());
  objptr_t<IStorage> holder;
  EXPECT_TRUE(OpenChildIfExists(node.get(), "b", holder));
  EXPECT_EQ(holder.get(), b.get());
  IStorage* again = nullptr;
  // "a" exists, so this takes the open path and adds no child; that is why removing it later
  // leaves a count of 1.
  OpenOrCreateChild(node.get(), "a", &again);
  EXPECT_EQ(again, a.get());
  again->Release();
  EXPECT_TRUE(RemoveChildIfExists(node.get(), "a"));
  EXPECT_EQ(GetChildCount(node.get()), 1u);
}

TEST(StorageHelpers, AFailingNameQueryInsideTheErrorPathThrowsItsOwnException) {
  auto node = MemoryStorage::Create("root");
  node->SetFailure(Op::kOpenChild, kResultAccessDenied);
  node->SetFailure(Op::kGetName, kResultUnexpected);
  try {
    OpenChild(node.get(), "x");
    ADD_FAILURE();
  } catch (const CheckResultFailedException& e) {
    EXPECT_EQ(e.GetLine(), 133);
    EXPECT_EQ(e.GetResultCode(), kResultUnexpected);
    EXPECT_TRUE(e.description().empty());
  }
}

// A node whose name query answers the size and then fails the fetch, or reports an
// impossible length.
TEST(StorageHelpers, NameQueryFetchFailureAndImpossibleLength) {
  struct Node : SimpleObjectBase<NoServiceStrategy, IStorage> {
    uint32_t reported = 4;
    ResultCode fetch = kResultUnexpected;
    ResultCode CreateChild(const char*, IStorage**) override { return kResultNotImplemented; }
    ResultCode RemoveChild(const char*) override { return kResultNotImplemented; }
    ResultCode GetChild(uint32_t, IStorage**) override { return kResultNotImplemented; }
    ResultCode OpenChild(const char*, IStorage**) override { return kResultNotImplemented; }
    // Follows the two-call pattern: a null buffer asks for the length, a second call with a buffer
    // asks for the text. The second returns `fetch` and leaves the buffer unwritten.
    ResultCode GetName(char* buffer, uint32_t* length) override {
      if (!buffer) {
        *length = reported;
        return 0;
      }
      return fetch;
    }
    ResultCode GetChildCount(uint32_t*) override { return kResultNotImplemented; }
    ResultCode GetChildName(uint32_t, char*, uint32_t*) override { return kResultNotImplemented; }
    ResultCode GetValueCount(uint32_t*) override { return kResultNotImplemented; }
    ResultCode GetValueName(uint32_t, char*, uint32_t*) override { return kResultNotImplemented; }
    ResultCode WriteValue(const char*, const Variant*, uint32_t) override {
      return kResultNotImplemented;
    }
    ResultCode ReadValueAt(uint32_t, Variant*, uint32_t) override { return kResultNotImplemented; }
    ResultCode ReadValue(const char*, Variant*, uint32_t) override { return kResultNotImplemented; }
    ResultCode Flush() override { return 0; }
  };
  objptr_t<Node> node(new Node);
  try {
    GetChildCount(node.get());
    ADD_FAILURE();
  } catch (const CheckResultFailedException& e) {
    EXPECT_EQ(e.GetLine(), 135);
    EXPECT_EQ(e.GetResultCode(), kResultUnexpected);
  }
  // A string of this length cannot be constructed, so length_error comes before the fetch is
  // tried.
  node->reported = 0xFFFFFFFF;
  try {
    GetStorageName(node.get());
    ADD_FAILURE();
  } catch (const std::length_error& e) {
    EXPECT_STREQ(e.what(), "oru::basic_string_t fill constructor");
  }
}

}  // namespace
}  // namespace oru::util::helpers
