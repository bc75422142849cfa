/*
 * Checks the exception classes by value: their texts, their copies and the place of the throw. One
 * table of maker functions builds a fresh exception for each row, and both the text test and the
 * clone and rethrow test walk it, so a new row is covered by both. The tests after them build
 * their own exceptions for nested chains that must outlive their source, the allocator a
 * description carries, a file name that can't be converted, and the line that ORU_THROW stores.
 */
#include "oru/exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "oru/contract.h"
#include "oru/exceptions.h"
#include "oru/std_errors.h"
#include "stand_ins/host/counting_allocator.h"

namespace oru {
namespace {

using WideString = Exception::string_type;

// Copies the characters, so the result stays valid after a temporary description passed in is
// gone.
std::u16string U(const WideString& text) {
  return std::u16string(text.view());
}

struct TextCase {
  std::function<std::unique_ptr<Exception>()> make;
  const char* what;
  std::u16string description;
  std::u16string display;
};

// Captures the arguments by copy, so the returned function can run later and repeatedly, giving a
// new exception at each call. String literals arrive as plain pointers, which stay valid because
// literals live as long as the program.
template <class E, class... Args>
std::function<std::unique_ptr<Exception>()> Make(Args... args) {
  return [=] { return std::unique_ptr<Exception>(new E(args...)); };
}

const TextCase kTexts[] = {
    {Make<RuntimeError>("oru/rtl/objbase", 130, u"GetAllocator error: can't get interface"),
     "RuntimeError", u"GetAllocator error: can't get interface",
     u"RuntimeError - GetAllocator error: can't get interface. At oru/rtl/objbase(130) "},
    {Make<CheckFailedException>("t.cpp", -3, u"x > 0"), "CheckFailedException", u"x > 0",
     u"CheckFailedException - x > 0. At t.cpp(-3) "},
    {Make<ResultCodeException>("f", 1, u"", Code(0x80000001)), "ResultCodeException",
     u"0x80000001 (Interface not supported)",
     u"ResultCodeException - 0x80000001 (Interface not supported). At f(1) "},
    {Make<SystemException>("f", 2, u"Can't get interface", Code(0x80000001)), "SystemException",
     u"Can't get interface: 0x80000001 (Interface not supported)",
     u"SystemException - Can't get interface: 0x80000001 (Interface not supported). At f(2) "},
    {Make<BadQueryInterfaceException>("f", 3, u"oru::query_interface_cast", Code(0x80000001)),
     "BadQueryInterfaceException",
     u"oru::query_interface_cast: 0x80000001 (Interface not supported)",
     u"BadQueryInterfaceException - oru::query_interface_cast: 0x80000001 (Interface not "
     u"supported). At f(3) "},
    {Make<CheckResultFailedException>("f", 4, u"", Code(0x80010103)), "CheckResultFailedException",
     u"0x80010103 (Path not found)",
     u"CheckResultFailedException - 0x80010103 (Path not found). At f(4) "},
    {Make<InvalidResultException>("f", 5, u"value", Code(0x86430001)), "InvalidResultException",
     u"value: 0x86430001 (Unknown result code)",
     u"InvalidResultException - value: 0x86430001 (Unknown result code). At f(5) "},
    {Make<contract::RequireViolation>(WideString(u"pre")), "RequireViolation", u"pre",
     u"RequireViolation - pre. At (0) "},
    {Make<contract::InvariantViolation>(WideString(u"inv")), "InvariantViolation", u"inv",
     u"InvariantViolation - inv. At (0) "},
    {Make<contract::EnsureViolation>(WideString(u"post")), "EnsureViolation", u"post",
     u"EnsureViolation - post. At (0) "},
};

TEST(ExceptionTexts, Table) {
  for (const auto& c : kTexts) {
    const auto e = c.make();
    // what() gives the class name alone; the message is found in the description and the display
    // text.
    EXPECT_STREQ(e->what(), c.what);
    EXPECT_EQ(U(e->GetDescription()), c.description) << c.what;
    EXPECT_EQ(U(e->GetDisplayText()), c.display) << c.what;
  }
}

TEST(ExceptionCopies, RethrowAndCloneKeepTheDynamicType) {
  for (const auto& c : kTexts) {
    const auto e = c.make();
    const std::unique_ptr<Exception> clone(e->Clone());
    // With plain references to the polymorphic base, typeid reports the dynamic type, so a copy
    // sliced to Exception would differ here.
    const oru::Exception& original = *e;
    const oru::Exception& copy = *clone;
    EXPECT_EQ(typeid(copy), typeid(original)) << c.what;
    EXPECT_EQ(U(clone->GetDisplayText()), c.display);
    try {
      e->Rethrow();
      // Unlike FAIL, this does not return, so the remaining rows still run.
      ADD_FAILURE() << "Rethrow threw nothing: " << c.what;
    } catch (const Exception& caught) {
      EXPECT_EQ(typeid(caught), typeid(original)) << c.what;
      // The thrown object is a copy, never the source itself.
      EXPECT_NE(&caught, e.get());
    }
  }
  // The temporary is already destroyed when the handler runs, so the result code must have
  // travelled inside the thrown copy.
  try {
    SystemException("f", 1, u"x", Code(0x8000004c)).Rethrow();
    ADD_FAILURE() << "Rethrow threw nothing";
  } catch (const SystemException& caught) {
    EXPECT_EQ(caught.GetResultCode(), Code(0x8000004c));
  }
}

TEST(ExceptionChains, CopiesOwnIndependentChains) {
  auto outer = std::make_unique<RuntimeError>("outer.cpp", 10, u"outer");
  {
    // Both middle and the inner temporary end before the chain is read, so outer has to hold
    // copies of the whole chain.
    SystemException middle("middle.cpp", 20, u"middle", Code(0x8000004c));
    middle.SetNested(RuntimeError("inner.cpp", 30, u"inner"));
    outer->SetNested(middle);
  }
  RuntimeError copy(*outer);
  const std::unique_ptr<Exception> clone(outer->Clone());
  ASSERT_NE(copy.GetNested(), nullptr);
  EXPECT_NE(copy.GetNested(), outer->GetNested());
  EXPECT_NE(clone->GetNested(), outer->GetNested());
  // With the source gone, a copy that merely pointed into its chain would now read freed memory.
  outer.reset();

  for (const Exception* chain :
       {static_cast<const Exception*>(&copy), static_cast<const Exception*>(clone.get())}) {
    const Exception* middle = chain->GetNested();
    ASSERT_NE(middle, nullptr);
    EXPECT_STREQ(middle->what(), "SystemException");
    EXPECT_EQ(U(middle->GetDescription()), u"middle: 0x8000004c (Not found)");
    ASSERT_NE(middle->GetNested(), nullptr);
    EXPECT_EQ(U(middle->GetNested()->GetDisplayText()), u"RuntimeError - inner. At inner.cpp(30) ");
    EXPECT_EQ(middle->GetNested()->GetNested(), nullptr);
  }
}

TEST(ExceptionDescription, KeepsItsAllocatorThroughCopiesAndDescriptions) {
  // Declared outside the block, so every text that uses it is destroyed before its live blocks are
  // counted.
  stand_in::host::CountingAllocator allocator;
  {
    const Allocator<char16_t> bound(&allocator);
    // A text that fitted inline would take no block, and the ownership check below would prove
    // nothing.
    const WideString text(u"a description longer than the inline buffer", bound);
    SystemException e("f", 1, text, Code(0x80000046));
    const SystemException copy(e);
    EXPECT_EQ(copy.description().get_allocator().get(), &allocator);
    const WideString description = copy.GetDescription();
    EXPECT_EQ(description.get_allocator().get(), &allocator);
    EXPECT_TRUE(allocator.Owns(description.data()));
  }
  EXPECT_EQ(allocator.LiveBlocks(), 0u);
}

TEST(ExceptionDisplayText, AFileThatIsNoMultibyteTextThrowsBadCast) {
  // The byte 0xFF never occurs in UTF-8. The constructor takes it unchecked; the conversion
  // happens when the display text is built.
  const RuntimeError e("\xff.cpp", 1, u"x");
  try {
    (void)e.GetDisplayText();
    FAIL() << "no exception";
  } catch (const std::bad_cast& caught) {
    EXPECT_STREQ(caught.what(), "bad cast");
  }
}

TEST(ExceptionThrowSite, OruThrowRecordsTheFileAndLine) {
  // The throw must stay exactly two lines below this one, or the expected number is wrong.
  const int line = __LINE__ + 2;
  try {
    ORU_THROW(RuntimeError(u"thrown"));
  } catch (const RuntimeError& caught) {
    EXPECT_STREQ(caught.GetFile(), __FILE__);
    EXPECT_EQ(caught.GetLine(), line);
  }
}

}  // namespace
}  // namespace oru
