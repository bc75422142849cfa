/*
 * Checks that an XmlStorageException loses its own type when copied through Clone, Rethrow or
 * SetNested. Each copy must be a plain InvalidResultException that keeps the file, line, result
 * code and description; the row and column survive only as words in the description.
 */
#include "oru/wrappers/xml_storage_exception.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "oru/result.h"

namespace oru::wrappers {
namespace {

std::u16string U(const types::wstring_t& s) {
  return std::u16string(s.view());
}

const char16_t kDescription[] = u"missing at node component (row 4, column 3)";

void ExpectPlainInvalidResult(const Exception& copy, const char* what) {
  SCOPED_TRACE(what);
  // typeid on a reference gives the dynamic type, so even a class derived from
  // InvalidResultException would fail here.
  EXPECT_EQ(typeid(copy), typeid(InvalidResultException));
  EXPECT_STREQ(copy.what(), "InvalidResultException");
  EXPECT_STREQ(copy.GetFile(), "oru/util/helpers/storage");
  EXPECT_EQ(copy.GetLine(), 168);
  // The stored description is the given text with the result code and its name appended.
  EXPECT_EQ(U(copy.GetDescription()), std::u16string(kDescription) + u": 0x8000004c (Not found)");
  EXPECT_EQ(static_cast<const ResultCodeException&>(copy).GetResultCode(), kResultNotFound);
}

TEST(XmlStorageException, RethrownClonedAndNestedCopiesAreInvalidResultExceptions) {
  const XmlStorageException thrown("oru/util/helpers/storage", 168, kDescription, kResultNotFound,
                                   4, 3);
  EXPECT_STREQ(thrown.what(), "XmlStorageException");

  const std::unique_ptr<Exception> clone(thrown.Clone());
  ExpectPlainInvalidResult(*clone, "clone");

  try {
    thrown.Rethrow();
  } catch (const XmlStorageException&) {
    ADD_FAILURE() << "the rethrown copy kept the row and column";
  } catch (const InvalidResultException& caught) {
    ExpectPlainInvalidResult(caught, "rethrown");
  }

  RuntimeError outer("outer.cpp", 1, u"outer");
  // The outer exception is given the original, yet what it returns must already be the plain type.
  outer.SetNested(thrown);
  ASSERT_NE(outer.GetNested(), nullptr);
  ExpectPlainInvalidResult(*outer.GetNested(), "nested");
}

}  // namespace
}  // namespace oru::wrappers
