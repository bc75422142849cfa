// make_blob_storage_test.cpp - XML storages over byte blobs: a new document over an empty blob,
// the parsed document over a full one, and the failures.

#include "helpers/common/make_blob_storage.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers/common/exception.h"
#include "oru/exceptions.h"
#include "oru/object.h"
#include "oru/result.h"
#include "oru/variant.h"
#include "stand_ins/service_module/xml/xml_storage_factory.h"
#include "tests/stand_ins/service_module/xml_helpers.h"

namespace {

using oru::detail::ByteVector;
using tarvik::helpers::MakeBlobStorage;

// Narrows each character to a char, which is enough for the ASCII messages compared here.
std::string Text(const oru::types::wstring_t& text) {
  return std::string(text.begin(), text.end());
}

class MakeBlobStorageTest : public ::testing::Test {
 protected:
  MakeBlobStorageTest() {
    oru::Object<stand_in::service_module::XmlStorageFactory, oru::SimpleObjectFactory>* made =
        nullptr;
    EXPECT_EQ(oru::SimpleObjectFactory::CreateObject(&made, nullptr), 0);
    // Takes over the reference from creation without adding another, so the fixture's pointer is
    // the sole owner.
    factory_ = oru::objptr_t<oru::IXmlStorageFactory>::attach(made);
  }
  // Copies the characters without a terminating zero, so an empty string gives an empty blob.
  static ByteVector Blob(const std::string& text) {
    ByteVector blob;
    blob.insert(blob.end(), text.begin(), text.end());
    return blob;
  }

  oru::objptr_t<oru::IXmlStorageFactory> factory_;
};

TEST_F(MakeBlobStorageTest, AnEmptyBlobGetsANewDocumentThatLandsInTheBlob) {
  ByteVector blob;
  {
    // The storage lives in an inner scope and is gone before the blob's bytes are read.
    oru::objptr_t<oru::IStorage> root;
    MakeBlobStorage(factory_.get(), &blob, root);
    ASSERT_TRUE(root);
    EXPECT_EQ(oru_test::NameOf(root.get()), "root");
    const oru::Variant value(uint32_t{42});
    ASSERT_EQ(root->WriteValue("answer", &value, 0), 0);
  }
  const std::string text(blob.begin(), blob.end());
  EXPECT_NE(text.find("answer=\"42\""), std::string::npos) << text;

  oru::objptr_t<oru::IStorage> again;
  // The blob now has content, so the same call parses it instead of starting a new document, and
  // the value written before comes back.
  MakeBlobStorage(factory_.get(), &blob, again);
  oru::Variant read(uint32_t{0});
  ASSERT_EQ(again->ReadValue("answer", &read, 0), 0);
  ASSERT_NE(read.Get<uint32_t>(), nullptr);
  EXPECT_EQ(*read.Get<uint32_t>(), 42u);
}

TEST_F(MakeBlobStorageTest, MalformedXmlThrowsTheParserErrorWithItsPosition) {
  ByteVector blob = Blob("<root>\n  <open></root>");
  oru::objptr_t<oru::IStorage> root;
  try {
    MakeBlobStorage(factory_.get(), &blob, root);
    FAIL() << "no exception";
  } catch (const tarvik::helpers::Exception& e) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The column and the parser's own words are left open.
    EXPECT_EQ(Text(e.description()).rfind("Xml parser error (line 2, char ", 0), 0u)
        << Text(e.description());
    EXPECT_EQ(e.GetResultCode(), oru::kResultInvalidArgument);
    EXPECT_STREQ(e.GetFile(), "helpers/common/make_blob_storage");
    EXPECT_EQ(e.GetLine(), 36);
  }
  // The output pointer stays empty when parsing throws.
  EXPECT_FALSE(root);
}

TEST_F(MakeBlobStorageTest, MissingPartsThrowWithTheirLines) {
  ByteVector blob;
  oru::objptr_t<oru::IStorage> root;
  try {
    // One argument is missing at a time, so each failure has a single cause. A null blob gives
    // CheckResultFailedException; a null factory gives the helpers' Exception with its own text.
    MakeBlobStorage(factory_.get(), nullptr, root);
    FAIL() << "no exception";
  } catch (const oru::CheckResultFailedException& e) {
    EXPECT_EQ(e.GetLine(), 17);
  }
  try {
    MakeBlobStorage(nullptr, &blob, root);
    FAIL() << "no exception";
  } catch (const tarvik::helpers::Exception& e) {
    EXPECT_EQ(Text(e.description()), "can't create XML storage");
    EXPECT_EQ(e.GetLine(), 22);
  }
}

}  // namespace
