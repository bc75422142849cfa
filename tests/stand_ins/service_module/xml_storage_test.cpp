// xml_storage_test.cpp - XML storages over streams: the tree, round trips, positions, malformed
// documents and the write-back rules.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "oru/file_io.h"
#include "oru/istorage.h"
#include "oru/ixml_storage_factory.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/text_conversion.h"
#include "oru/util/storage.h"
#include "oru/variant.h"
#include "oru/wrappers/xml_storage_exception.h"
#include "stand_ins/host/tracer.h"
#include "stand_ins/service_module/xml/xml_document.h"
#include "stand_ins/service_module/xml/xml_storage.h"
#include "tests/stand_ins/service_module/recording_stream.h"
#include "tests/stand_ins/service_module/xml_helpers.h"
#include "tests/support/temp_folder.h"

namespace {

using oru::ResultCode;
using oru_test::RecordingStream;
using namespace oru_test;
using stand_in::service_module::CreateXmlStorage;
using stand_in::service_module::OpenXmlStorage;

// Gives a std::string, which can be searched and printed in failure messages. Copying by pointer
// and size does not depend on a terminator.
std::string Narrow(const oru::types::wstring_t& wide) {
  const oru::types::string_t narrow = oru::ToNarrowString(wide);
  return std::string(narrow.data(), narrow.size());
}

// "row:column" of a node.
std::string PositionOf(oru::IStorage* node) {
  // The position belongs to a separate interface that is asked for at run time. An element created
  // after parsing offers the interface too, but its GetPosition fails, so this helper is for
  // parsed elements.
  oru::objptr_t<oru::IStoragePosition> where;
  EXPECT_EQ(node->QueryInterface(oru::IStoragePosition::kIid, where.put_void()),
            oru::kResultNoError);
  uint32_t row = 0, column = 0;
  EXPECT_EQ(where->GetPosition(&row, &column), oru::kResultNoError);
  return std::to_string(row) + ":" + std::to_string(column);
}

// Two components share a name, so lookup by name and by index give different results. The comment
// and the indentation between elements must be counted neither as children nor as text. The second
// component starts at row 4, column 3, which the access helper test relies on.
constexpr char kConfig[] =
    "<config version=\"2\">\n"
    "  <component clsid=\"0x10\" name=\"first\"/>\n"
    "  <!-- a note -->\n"
    "  <component clsid=\"32\" name=\"second\">\n"
    "    <interface iid=\"7\"/>\n"
    "  </component>\n"
    "  <settings>text of settings</settings>\n"
    "</config>\n";

// Reads one tree by index and by name and shows that the two fail differently: an unknown name is
// not found, while an index past the end is invalid. Reading leaves no entry in the stream's
// calls, which is what the last check is for.
TEST(XmlStorage, ChildrenAreElementsInOrderAndValuesAreAttributesThenOwnText) {
  auto stream = RecordingStream::Make(kConfig);
  Storage root = Open(stream.get());
  ASSERT_TRUE(root);
  EXPECT_EQ(NameOf(root.get()), "config");
  EXPECT_EQ(ChildNames(root.get()),
            (std::vector<std::string>{"component", "component", "settings"}));
  EXPECT_EQ(Values(root.get()), (std::vector<std::string>{"version=2"}));

  Storage second;
  // The index counts elements only. The comment between the two components is skipped, so index 1
  // is the second component.
  ASSERT_EQ(root->GetChild(1, second.put()), oru::kResultNoError);
  EXPECT_EQ(Values(second.get()), (std::vector<std::string>{"clsid=32", "name=second"}));
  EXPECT_EQ(ChildNames(second.get()), (std::vector<std::string>{"interface"}));
  // Whitespace between elements is no text.
  EXPECT_EQ(Text(second.get(), ""), "<absent>");

  Storage settings = Child(root.get(), "settings");
  EXPECT_EQ(Values(settings.get()), (std::vector<std::string>{"=text of settings"}));
  EXPECT_EQ(Text(settings.get(), ""), "text of settings");

  // OpenChild finds the first of a name; absent children and values answer "Not found".
  Storage first = Child(root.get(), "component");
  EXPECT_EQ(Text(first.get(), "name"), "first");
  Storage none;
  EXPECT_EQ(root->OpenChild("missing", none.put()), oru::kResultNotFound);
  oru::Variant value;
  EXPECT_EQ(root->ReadValue("missing", &value, 0), oru::kResultNotFound);
  // There are three child elements, so 3 is the first index past the end.
  EXPECT_EQ(root->GetChild(3, none.put()), oru::kResultInvalidIndex);
  // The root has one attribute, and the blanks between its children are no text, so its value
  // count is 1 and index 1 is already invalid.
  EXPECT_EQ(root->ReadValueAt(1, &value, 0), oru::kResultInvalidIndex);
  EXPECT_EQ(stream->calls(), std::vector<std::string>{});
}

// The inner block matters: when its nodes go out of scope the last one writes the document back,
// and the second Open then parses that output. The checks therefore look at what was written and
// not at the tree in memory.
TEST(XmlStorage, ChangedDocumentReparsesWithEveryChange) {
  auto stream = RecordingStream::Make(kConfig);
  {
    Storage root = Open(stream.get());
    Write(root.get(), "version", uint32_t{3});  // replaced in place, keeps its position
    Write(root.get(), "count", int32_t{-7});
    // XML readers turn raw tabs and line ends inside an attribute into blanks, and the quote and
    // angle brackets would break the markup. The value comes back unchanged only if these
    // characters are written as references.
    Write(root.get(), "label", oru::types::wstring_t(u"gr\u00fc\u00df <&> \"quoted\"\t\r\n"));
    Write(root.get(), "enabled", true);
    Storage added;
    ASSERT_EQ(root->CreateChild("added", added.put()), oru::kResultNoError);
    // In element text an XML reader folds "\r\n" into "\n" unless the "\r" is written as a
    // reference. The outer blanks check that own text is not trimmed.
    Write(added.get(), "", oru::types::string_t(" spaced\r\n text <&> "));
    ASSERT_EQ(root->RemoveChild("component"), oru::kResultNoError);  // the first one
    Storage settings = Child(root.get(), "settings");
    Write(settings.get(), "", oru::types::string_t(""));  // an empty text is no text
  }
  Storage again = Open(stream.get());
  // A created child goes after the existing ones, and the component that is left is the second of
  // the two.
  EXPECT_EQ(ChildNames(again.get()), (std::vector<std::string>{"component", "settings", "added"}));
  EXPECT_EQ(
      Values(again.get()),
      (std::vector<std::string>{"version=3", "count=-7",
                                "label=gr\xc3\xbc\xc3\x9f <&> \"quoted\"\t\r\n", "enabled=true"}));
  EXPECT_EQ(Text(Child(again.get(), "added").get(), ""), " spaced\r\n text <&> ");
  EXPECT_EQ(Text(Child(again.get(), "settings").get(), ""), "<absent>");
  EXPECT_EQ(Text(Child(again.get(), "component").get(), "name"), "second");
  // The comment stays; the output is the same bytes whenever the same tree is written.
  const std::string written = stream->bytes();
  EXPECT_NE(written.find("<!-- a note -->"), std::string::npos);
  // "added" was the last child, so removing it and creating it again with the same text rebuilds
  // the same tree. Equal bytes then show that the output depends on the tree and not on the way it
  // was reached.
  ASSERT_EQ(again->RemoveChild("added"), oru::kResultNoError);
  Storage added;
  ASSERT_EQ(again->CreateChild("added", added.put()), oru::kResultNoError);
  Write(added.get(), "", oru::types::string_t(" spaced\r\n text <&> "));
  // This release writes nothing, because the root node still holds the document. The Flush below
  // does.
  added.reset();
  ASSERT_EQ(again->Flush(), oru::kResultNoError);
  EXPECT_EQ(stream->bytes(), written);
}

// The values are written with their own types, stored as text and read back from a fresh parse.
// The limits of the integer types are used because a wrong sign or width shows there first.
TEST(XmlStorage, TypedValuesRoundTripThroughTheText) {
  auto stream = RecordingStream::Make();
  {
    Storage root;
    ASSERT_EQ(CreateXmlStorage(stream.get(), "root", nullptr, root.put()), oru::kResultNoError);
    Write(root.get(), "b", false);
    Write(root.get(), "i8", int8_t{-128});
    Write(root.get(), "u16", uint16_t{65535});
    Write(root.get(), "i64", int64_t{INT64_MIN});
    Write(root.get(), "u64", uint64_t{UINT64_MAX});
    Write(root.get(), "d", 0.1);
    Write(root.get(), "when", oru::datetime_t{133000000000000000ull});
    oru::byte_vector_t bytes;
    for (uint8_t b : {0x00, 0x7f, 0xff}) bytes.push_back(b);
    Write(root.get(), "bytes", bytes);
  }
  Storage root = Open(stream.get());
  // wanted is taken by value because ReadValue uses it as input and output: its type says what to
  // convert to, and the result replaces it. An ASSERT in here leaves just the lambda, so the
  // remaining values are still checked.
  const auto expect = [&](const char* name, oru::Variant wanted, const oru::Variant& value) {
    ASSERT_EQ(root->ReadValue(name, &wanted, 0), oru::kResultNoError) << name;
    EXPECT_EQ(wanted.Type(), value.Type()) << name;
    EXPECT_TRUE(oru::Variant::Equals(wanted, value)) << name;
  };
  // The start value is the opposite of the expected one, so a read that does nothing cannot pass.
  expect("b", oru::Variant(true), oru::Variant(false));
  expect("i8", oru::Variant(int8_t{0}), oru::Variant(int8_t{-128}));
  expect("u16", oru::Variant(uint16_t{0}), oru::Variant(uint16_t{65535}));
  expect("i64", oru::Variant(int64_t{0}), oru::Variant(int64_t{INT64_MIN}));
  expect("u64", oru::Variant(uint64_t{0}), oru::Variant(uint64_t{UINT64_MAX}));
  expect("d", oru::Variant(0.0), oru::Variant(0.1));
  expect("when", oru::Variant(oru::datetime_t{}),
         oru::Variant(oru::datetime_t{133000000000000000ull}));
  oru::byte_vector_t bytes;
  for (uint8_t b : {0x00, 0x7f, 0xff}) bytes.push_back(b);
  // The byte type has to be asked for. The document stores just the hex digits 007fff, and the
  // same value read as text gives those digits.
  expect("bytes", oru::MakeEmptyVariant(oru::vt::kByteVector), oru::Variant(bytes));
  EXPECT_EQ(Text(root.get(), "bytes"), "007fff");
  // A reference code writes straight into the caller's value.
  uint32_t field = 5;
  oru::Variant reference;
  oru::Variant::AssignFromAddress(reference, &field, oru::vt::Reference(oru::vt::kUInt32));
  // Written as decimal 42, since the document keeps the value and not the notation used in the
  // source.
  Write(root.get(), "n", uint32_t{0x2a});
  ASSERT_EQ(root->ReadValue("n", &reference, 0), oru::kResultNoError);
  EXPECT_EQ(field, 0x2au);
  // Text that does not convert never reaches the referenced value.
  ASSERT_EQ(root->ReadValue("d", &reference, 0), oru::kResultInvalidType);
  EXPECT_EQ(field, 0x2au);
}

// Each refusal has its own code: an object has no text form, an empty variant has no type to
// write, and text or names that XML cannot express are bad arguments. None of these calls may mark
// the document as changed.
TEST(XmlStorage, ValuesThatCannotBeStoredAreRefused) {
  auto stream = RecordingStream::Make("<root/>");
  Storage root = Open(stream.get());
  struct Case {
    const char* name;
    oru::Variant value;
    ResultCode expected;
  };
  // The string is built with an explicit length of 3, as its zero byte would otherwise end it
  // after "a". The wide string holds half of a surrogate pair, which is no character by itself.
  // The two bad names contain a blank and start with a digit.
  const Case cases[] = {
      {"object", oru::Variant(static_cast<oru::IObject*>(nullptr)), oru::kResultNotSupported},
      {"empty", oru::Variant(), oru::kResultInvalidType},
      {"zero", oru::Variant(oru::types::string_t("a\0b", 3)), oru::kResultInvalidArgument},
      {"surrogate", oru::Variant(oru::types::wstring_t(u"\xd800")), oru::kResultInvalidArgument},
      {"a b", oru::Variant(true), oru::kResultInvalidArgument},
      {"1st", oru::Variant(true), oru::kResultInvalidArgument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(root->WriteValue(c.name, &c.value, 0), c.expected) << c.name;
  }
  Storage child;
  // The empty name is valid for a value, where it means the own text, but an element must have a
  // name.
  EXPECT_EQ(root->CreateChild("", child.put()), oru::kResultInvalidArgument);
  EXPECT_EQ(root->CreateChild("x<y", child.put()), oru::kResultInvalidArgument);
  // Releasing the last node of a writable document is when a change would reach the stream, so the
  // check for an untouched stream has to come after it.
  root.reset();
  EXPECT_EQ(stream->calls(), std::vector<std::string>{});  // nothing changed, nothing written
}

// The length parameter goes in as the capacity of the buffer and comes back as the length of the
// name, without terminator. A null buffer asks for the length alone.
TEST(XmlStorage, NameQueriesReportTheLengthWithoutTerminator) {
  auto stream = RecordingStream::Make("<settings/>");
  Storage root = Open(stream.get());
  uint32_t length = 0;
  ASSERT_EQ(root->GetName(nullptr, &length), oru::kResultNoError);
  EXPECT_EQ(length, 8u);
  // Exactly as large as the name. The call still succeeds and leaves the terminator out, so the
  // text has to be used together with its length.
  char exact[8];
  length = 8;
  ASSERT_EQ(root->GetName(exact, &length), oru::kResultNoError);
  EXPECT_EQ(std::string(exact, length), "settings");
  // With room to spare a terminator is added, which allows the buffer to be used as a C string.
  char roomy[16];
  length = sizeof roomy;
  ASSERT_EQ(root->GetName(roomy, &length), oru::kResultNoError);
  EXPECT_STREQ(roomy, "settings");
  // Filled with 'x' so that the zero found later must come from the call. A buffer that is too
  // small receives an empty string and no cut-off name, while length reports the 8 characters
  // needed.
  char small[4] = {'x', 'x', 'x', 'x'};
  length = sizeof small;
  EXPECT_EQ(root->GetName(small, &length), oru::kResultBufferTooSmall);
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(small[0], '\0');
}

TEST(XmlStorage, PositionsAreRowAndColumnOfTheStartTag) {
  // A byte-order mark, CRLF and LF line ends, a tab and two-byte characters before elements.
  const std::string text =
      "\xEF\xBB\xBF<root>\r\n"
      "\t<a/>\n"
      "  <b t=\"\xc3\xa4\xc3\xb6\"/><c/>\r"
      "<d/></root>";
  auto stream = RecordingStream::Make(text);
  Storage root = Open(stream.get());
  // The byte-order mark takes up no column, so the root starts in column 1 although it is at byte
  // offset 3.
  EXPECT_EQ(PositionOf(root.get()), "1:1");
  // A tab counts as one column however wide it is displayed, so the element after it is in column
  // 2.
  EXPECT_EQ(PositionOf(Child(root.get(), "a").get()), "2:2");
  EXPECT_EQ(PositionOf(Child(root.get(), "b").get()), "3:3");
  // Columns count characters. Two blanks, six characters up to the opening quote, two letters and
  // three closing characters make 13, so c is in column 14; counted in bytes it would be 16.
  EXPECT_EQ(PositionOf(Child(root.get(), "c").get()), "3:14");
  // A lone "\r" ends a row as well, so d opens row 4.
  EXPECT_EQ(PositionOf(Child(root.get(), "d").get()), "4:1");

  Storage made;
  ASSERT_EQ(root->CreateChild("made", made.put()), oru::kResultNoError);
  oru::objptr_t<oru::IStoragePosition> where;
  // The interface is present on a created element too. The missing position shows up at
  // GetPosition, which answers kResultNotFound because the element never stood in a parsed text.
  ASSERT_EQ(made->QueryInterface(oru::IStoragePosition::kIid, where.put_void()),
            oru::kResultNoError);
  uint32_t row = 0, column = 0;
  EXPECT_EQ(where->GetPosition(&row, &column), oru::kResultNotFound);
}

// The document is refused as malformed, at the row and column, with a message that says `says`.
void ExpectRefused(const std::string& text, uint32_t line, uint32_t character, const char* says) {
  auto stream = RecordingStream::Make(text);
  Storage root;
  // Handed to the open call as an extra output. The result code alone does not tell where or why
  // the parse stopped.
  oru::XmlParseError error;
  EXPECT_EQ(OpenXmlStorage(stream.get(), 0, nullptr, root.put(), &error),
            oru::kResultInvalidArgument)
      << text;
  EXPECT_FALSE(root);
  EXPECT_FALSE(error.message.empty()) << text;
  // An empty says is found in every string, so callers that do not care about the wording pass "".
  EXPECT_NE(Narrow(error.message).find(says), std::string::npos) << Narrow(error.message);
  EXPECT_EQ(error.line, line) << text;
  EXPECT_EQ(error.character, character) << text;
  // Equality is allowed because a document that is cut off fails at its end. For the empty text
  // both offset and size are 0.
  EXPECT_LE(error.offset, text.size()) << text;
}

struct Malformed {
  const char* text;
  uint32_t line;
  uint32_t character;
};

// A depth of 2 gives <e><e></e></e>. Each start tag is three bytes long and all are on one row, so
// the element at level n starts at offset 3 * (n - 1).
std::string NestedDocument(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "<e>";
  for (int i = 0; i < depth; ++i) text += "</e>";
  return text;
}

// The position points at what is wrong: a stray end tag, the unquoted 1 in column 9, or the second
// root element. For a repeated attribute it is the start of the element, not the second
// occurrence. Text that breaks off after "<a b" is reported one past its last character, in column
// 5.
TEST(XmlStorage, MalformedDocumentsGiveAFailureWithRowAndColumn) {
  const Malformed cases[] = {
      {"<root>\n  <a>\n</root>", 3, 3},                  // the end tag that does not match
      {"<root a=1/>", 1, 9},                             // unquoted attribute
      {"", 1, 1},                                        // no root element
      {"   \n ", 2, 2},                                  // only blanks
      {"<root/>\n<second/>", 2, 1},                      // a second root element
      {"<root/>trailing", 1, 8},                         // text after the root element
      {"<root>\n <e a='1' b='2' a='3'/></root>", 2, 2},  // an attribute twice
      {"<root/><?xml version='1.0'?>", 1, 8},            // a declaration that is not first
      {"<root><!-- open </root>", 1, 23},                // an unterminated comment
      {"<root>\n<a b", 2, 5},                            // cut off inside a start tag
  };
  for (const Malformed& c : cases) ExpectRefused(c.text, c.line, c.character, "");
  // Nesting: the deepest accepted level reads, one more is refused at the element too deep.
  const uint32_t limit = stand_in::service_module::XmlDocument::kMaxDepth;
  auto deep = RecordingStream::Make(NestedDocument(limit));
  // The limit itself must still be accepted. Together with the next document this pins the border
  // from both sides.
  EXPECT_TRUE(Open(deep.get()));
  auto deeper = RecordingStream::Make(NestedDocument(limit + 1));
  Storage root;
  oru::XmlParseError error;
  EXPECT_EQ(OpenXmlStorage(deeper.get(), 0, nullptr, root.put(), &error),
            oru::kResultInvalidArgument);
  EXPECT_EQ(error.line, 1u);
  // The refused element comes after limit start tags of three bytes each. Its offset counts from 0
  // and its column from 1, so they differ by one: a limit of 2 would give offset 6 and column 7.
  EXPECT_EQ(error.character, 3 * limit + 1);
  EXPECT_EQ(error.offset, 3 * limit);
}

// The text is a std::string because some cases contain zero bytes, at which a plain character
// pointer would seem to end.
struct Hostile {
  std::string text;
  uint32_t line;
  uint32_t character;
  const char* says;  // a part of the message
};

// A count of 2 gives <e a0="0" a1="1"/>. Name and value share the number, so a lookup by index can
// be checked without a table, and extra goes in before the end of the tag.
std::string ManyAttributes(int count, const char* extra = "") {
  std::string text = "<e";
  for (int i = 0; i < count; ++i)
    text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return text + extra + "/>";
}

TEST(XmlStorage, HostileTextIsRefusedWithRowAndColumn) {
  using namespace std::string_literals;
  // The s suffix keeps zero bytes inside the literals. For a bad reference the position is that of
  // its "&", counted in characters: in the case with the accented letter it is the 20th character
  // but the 21st byte. D800 is half of a surrogate pair, and 110000 lies one past the last code
  // point, 10FFFF.
  const Hostile cases[] = {
      // A NUL would end the parse early, and the write-back would drop the rest.
      {"<root>\n  <a/>\0<b/></root>"s, 2, 7, "NUL"},
      // References to characters that XML does not allow, in values and in text.
      {"<r a=\"x&#0;y\"/>", 1, 8, "does not allow"},
      {"<r>\n&#xD800;</r>", 2, 1, "does not allow"},
      {"<r>\n <e v=\"&#x110000;\"/></r>", 2, 8, "does not allow"},
      {"<r><a v=\"\xC3\xA9\"/><b v=\"&#0;\"/></r>", 1, 20, "does not allow"},
      // UTF-16, with and without byte-order mark.
      {"\xFF\xFE<\0r\0/\0>\0"s, 1, 1, "UTF-16"},
      {"\0<\0r\0/\0>"s, 1, 1, "UTF-16"},
      // A duplicate among more attributes than are compared pair by pair.
      {"<root>\n" + ManyAttributes(40, " a17=\"again\"") + "</root>", 2, 1, "Duplicate"},
  };
  for (const Hostile& c : cases) ExpectRefused(c.text, c.line, c.character, c.says);
}

TEST(XmlStorage, ReferencesOutsideValuesAndTextStayAsWritten) {
  // The reference to character 0 is refused in values and in normal text, but comments and CDATA
  // sections are taken literally. A check for bad references has to skip both, or this valid
  // document would be refused.
  auto stream = RecordingStream::Make("<r><!-- &#0; --><![CDATA[&#0;&amp;]]></r>");
  Storage root = Open(stream.get());
  ASSERT_TRUE(root);
  // The CDATA content counts as the element's own text. Even &amp; stays unexpanded there, and the
  // comment adds nothing.
  EXPECT_EQ(Text(root.get(), ""), "&#0;&amp;");
}

TEST(XmlStorage, PositionsCountTheTextAsReadAfterValuesChange) {
  // An expanded reference and a shorter written value both lie before b on its line.
  auto stream = RecordingStream::Make("<r a=\"&#xE9;&amp;\" w=\"a long value\"><b/></r>");
  Storage root = Open(stream.get());
  EXPECT_EQ(Text(root.get(), "a"), "\xC3\xA9&");
  Write(root.get(), "w", oru::types::string_t("\xC3\xA4"));
  Write(root.get(), "a", oru::types::string_t("x"));
  // The 37 comes from the original text: 18 characters up to the closing quote of a, with both
  // references at full length, then 17 for a blank and w with its value, then ">". Neither the
  // expanded nor the newly written values may shift it.
  EXPECT_EQ(PositionOf(Child(root.get(), "b").get()), "1:37");
  root.reset();
  // Replaced attributes keep their order, and an empty element is written with a separate end tag
  // even if it was read in the short form.
  EXPECT_EQ(stream->bytes(), "<r a=\"x\" w=\"\xC3\xA4\"><b></b></r>");
}

TEST(XmlStorage, ABlankOwnTextBesideChildrenReadsBackAfterTheWriteBack) {
  auto stream = RecordingStream::Make("<root><a/></root>");
  {
    Storage root = Open(stream.get());
    // Blanks between elements normally count as no text. To come back as a value, these must be
    // written so that the reader can tell them from indentation.
    Write(root.get(), "", oru::types::string_t(" \t\r\n "));
  }
  Storage again = Open(stream.get());
  EXPECT_EQ(Text(again.get(), ""), " \t\r\n ");
  EXPECT_EQ(ChildNames(again.get()), std::vector<std::string>{"a"});
}

// Reads a very wide element by index and by name, and then checks that access by index follows a
// change made through another node.
TEST(XmlStorage, ManyAttributesReadByIndexAndByName) {
  constexpr int kCount = 20000;
  auto stream = RecordingStream::Make("<d>" + ManyAttributes(kCount) + "</d>");
  Storage root = Open(stream.get());
  ASSERT_TRUE(root);
  Storage e = Child(root.get(), "e");
  uint32_t count = 0;
  ASSERT_EQ(e->GetValueCount(&count), oru::kResultNoError);
  ASSERT_EQ(count, static_cast<uint32_t>(kCount));
  // The order is deliberate: neighbours, a jump to the last attribute, then back and forward
  // again. Access by index must not depend on being called in rising order.
  for (uint32_t i : {0u, 1u, 19999u, 7u, 12345u}) {
    EXPECT_EQ(QueryName([&](char* b, uint32_t* l) { return e->GetValueName(i, b, l); }),
              "a" + std::to_string(i));
    oru::Variant value;
    ASSERT_EQ(e->ReadValueAt(i, &value, 0), oru::kResultNoError);
    EXPECT_EQ(std::string(value.Get<oru::types::string_t>()->c_str()), std::to_string(i));
  }
  // An attribute added through another node of the element is seen by index here too.
  Write(Child(root.get(), "e").get(), "added", uint32_t{5});
  // e was opened before the attribute was added, so the count must come from the element itself
  // and not from what this node saw earlier.
  ASSERT_EQ(e->GetValueCount(&count), oru::kResultNoError);
  EXPECT_EQ(count, static_cast<uint32_t>(kCount + 1));
  // Indexes start at 0, so with 20001 attributes the new one has index 20000, which is kCount.
  EXPECT_EQ(QueryName([&](char* b, uint32_t* l) { return e->GetValueName(kCount, b, l); }),
            "added");
  EXPECT_EQ(Text(e.get(), "a19999"), "19999");
  oru::Variant value;
  EXPECT_EQ(e->ReadValueAt(kCount + 1, &value, 0), oru::kResultInvalidIndex);
}

TEST(XmlStorage, CreatedChildrenStopAtTheNestingLimit) {
  auto stream = RecordingStream::Make("<e/>");
  Storage node = Open(stream.get());
  // Starts at 1 because the root is already the first level. The loop adds one child fewer than
  // the limit and leaves node at the deepest level allowed.
  for (uint32_t depth = 1; depth < stand_in::service_module::XmlDocument::kMaxDepth; ++depth) {
    Storage child;
    ASSERT_EQ(node->CreateChild("e", child.put()), oru::kResultNoError) << depth;
    // Drops the node of the level above. The document lives on because the child node holds it as
    // well.
    node = child;
  }
  Storage refused;
  // Creating stops at the same depth as parsing. Otherwise a document could be written that can no
  // longer be opened.
  EXPECT_EQ(node->CreateChild("e", refused.put()), oru::kResultInvalidArgument);
  node.reset();
  // What was written reads back.
  EXPECT_TRUE(Open(stream.get()));
}

TEST(XmlStorage, ParseErrorIsClearedOnSuccess) {
  auto stream = RecordingStream::Make("<root/>");
  Storage root;
  // Filled with leftovers from an imagined earlier failure. A successful open has to clear them,
  // or a caller reusing the struct would take them for a new error.
  oru::XmlParseError error{u"stale", 4, 5, 6};
  ASSERT_EQ(OpenXmlStorage(stream.get(), 0, nullptr, root.put(), &error), oru::kResultNoError);
  EXPECT_TRUE(error.message.empty());
  EXPECT_EQ(error.line, 0u);
  // A mode outside the accepted values is a bad argument even though the document itself is
  // well-formed.
  EXPECT_EQ(OpenXmlStorage(stream.get(), 7, nullptr, root.put(), &error),
            oru::kResultInvalidArgument);
}

TEST(XmlStorage, UnchangedDocumentIsNeverWritten) {
  auto stream = RecordingStream::Make(kConfig);
  {
    Storage root = Open(stream.get());
    Storage component = Child(root.get(), "component");
    EXPECT_EQ(Text(component.get(), "name"), "first");
    Write(component.get(), "name", oru::types::string_t("first"));  // the same text again
    // Whether something changed is decided by comparing the text, not by the fact that WriteValue
    // was called. Flush then has nothing to do and still reports success.
    EXPECT_EQ(root->Flush(), oru::kResultNoError);
  }
  EXPECT_EQ(stream->calls(), std::vector<std::string>{});
  EXPECT_EQ(stream->bytes(), kConfig);
}

// The stream is cut to zero length before the new text goes in, as a shorter document would
// otherwise leave the tail of the old one behind. The whole text goes out in a single write.
TEST(XmlStorage, ChangedDocumentIsWrittenWholeInOneWriteAfterTruncating) {
  auto stream = RecordingStream::Make("<root a=\"1\"/>");
  Storage root = Open(stream.get());
  Write(root.get(), "a", uint32_t{2});
  Write(root.get(), "b", uint32_t{3});
  ASSERT_EQ(root->Flush(), oru::kResultNoError);
  const std::string expected = "<root a=\"2\" b=\"3\"></root>";
  EXPECT_EQ(stream->calls(),
            (std::vector<std::string>{"SetSize 0", "Write " + std::to_string(expected.size())}));
  EXPECT_EQ(stream->bytes(), expected);
  // Flushed, then released unchanged: nothing more.
  stream->ClearCalls();
  // The first Flush also cleared the changed state, so neither this one nor the release of the
  // last node writes again.
  EXPECT_EQ(root->Flush(), oru::kResultNoError);
  root.reset();
  EXPECT_EQ(stream->calls(), std::vector<std::string>{});
}

// Each node keeps the document alive, whichever element it stands for. The write-back waits for
// the last node, so releasing the root is not enough while a child is held.
TEST(XmlStorage, TheLastNodeReleasedWritesTheDocument) {
  auto stream = RecordingStream::Make("<root><a/></root>");
  Storage root = Open(stream.get());
  Storage a = Child(root.get(), "a");
  Write(a.get(), "x", uint32_t{1});
  root.reset();
  EXPECT_EQ(stream->calls(), std::vector<std::string>{});  // a still holds the document
  a.reset();
  EXPECT_EQ(stream->bytes(), "<root><a x=\"1\"></a></root>");
}

// Covers the smallest document: made new, then changed and changed back, and finally made over a
// stream that already has content.
TEST(XmlStorage, EmptyRootElementRoundTripsByteForByte) {
  auto stream = RecordingStream::Make();
  {
    Storage root;
    ASSERT_EQ(CreateXmlStorage(stream.get(), "root", nullptr, root.put()), oru::kResultNoError);
  }
  // A new document counts as changed, so that it reaches the stream.
  EXPECT_EQ(stream->bytes(), "<root></root>");
  {
    Storage root = Open(stream.get());
    Storage child;
    ASSERT_EQ(root->CreateChild("gone", child.put()), oru::kResultNoError);
    // The child node is still held while its element is removed. At the end of the block it is
    // destroyed first, then the root, which triggers the write-back.
    ASSERT_EQ(root->RemoveChild("gone"), oru::kResultNoError);
  }
  EXPECT_EQ(stream->bytes(), "<root></root>");
  // CreateDocument replaces what the stream held.
  auto used = RecordingStream::Make("<old>content that is longer</old>");
  {
    Storage root;
    ASSERT_EQ(CreateXmlStorage(used.get(), "root", nullptr, root.put()), oru::kResultNoError);
  }
  // The old content was longer than the new document, so anything left after the root's end tag
  // would mean the stream was not truncated.
  EXPECT_EQ(used->bytes(), "<root></root>");
}

TEST(XmlStorage, FailedWriteKeepsTheDocumentChanged) {
  auto stream = RecordingStream::Make("<root/>");
  Storage root = Open(stream.get());
  Write(root.get(), "a", uint32_t{1});
  stream->FailSetSize(oru::kResultAccessDenied);
  // Each injected failure stops a different step: the first Flush fails while truncating, the
  // second gets past that and fails while writing.
  EXPECT_EQ(root->Flush(), oru::kResultAccessDenied);
  stream->FailWrite(oru::kResultOutOfSpace);
  EXPECT_EQ(root->Flush(), oru::kResultOutOfSpace);
  // The document must still count as changed after both failures. If a failed attempt cleared that
  // state, this call would succeed without writing and the attribute would be lost.
  EXPECT_EQ(root->Flush(), oru::kResultNoError);
  EXPECT_EQ(stream->bytes(), "<root a=\"1\"></root>");
}

TEST(XmlStorage, WriteBackFailureAtReleaseIsTraced) {
  // Declared before the storage so that it still exists when the last node is released and reports
  // its failure.
  stand_in::host::Tracer tracer;
  auto stream = RecordingStream::Make("<root/>");
  Storage root = Open(stream.get(), oru::kXmlDocumentReadWrite, &tracer);
  Write(root.get(), "a", uint32_t{1});
  stream->FailWrite(oru::kResultOutOfSpace, true);
  // A release has no result to hand back, so the tracer is the one place where a failed write-back
  // can be seen.
  root.reset();
  const auto errors = tracer.Texts(oru::kTraceError);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("could not be written back"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("0x80000062"), std::string::npos) << errors[0];
}

TEST(XmlStorage, ReadOnlyDocumentRefusesChangesAndIsNeverWritten) {
  auto stream = RecordingStream::Make(kConfig);
  {
    Storage root = Open(stream.get(), oru::kXmlDocumentReadOnly);
    const oru::Variant value(true);
    EXPECT_EQ(root->WriteValue("enabled", &value, 0), oru::kResultAccessDenied);
    Storage child;
    EXPECT_EQ(root->CreateChild("new", child.put()), oru::kResultAccessDenied);
    EXPECT_EQ(root->RemoveChild("settings"), oru::kResultAccessDenied);
    // The access check comes before the search: even a child that does not exist gives access
    // denied rather than not found.
    EXPECT_EQ(root->RemoveChild("missing"), oru::kResultAccessDenied);
    // Flush is no change and succeeds on a read-only document, so callers need not ask for the
    // mode first.
    EXPECT_EQ(root->Flush(), oru::kResultNoError);
    EXPECT_EQ(ChildNames(root.get()).size(), 3u);
  }
  EXPECT_EQ(stream->calls(), std::vector<std::string>{});
}

// A node may outlive its element. Calls on it then fail with kResultInvalidState, and so do those
// on nodes for anything below the removed element, while the rest of the tree goes on working.
TEST(XmlStorage, NodesOfARemovedElementAreCutOff) {
  auto stream = RecordingStream::Make("<root><a><b x=\"1\"/></a><c/></root>");
  Storage root = Open(stream.get());
  Storage a = Child(root.get(), "a");
  Storage b = Child(a.get(), "b");
  Storage c = Child(root.get(), "c");
  ASSERT_EQ(root->RemoveChild("a"), oru::kResultNoError);
  oru::Variant value;
  // b was not removed itself, but its parent was, so it is cut off together with it.
  EXPECT_EQ(b->ReadValue("x", &value, 0), oru::kResultInvalidState);
  // The null pointer is noticed before the state of the node, so the code is invalid argument
  // although a is cut off too.
  EXPECT_EQ(a->GetChildCount(nullptr), oru::kResultInvalidArgument);
  uint32_t count = 0;
  EXPECT_EQ(a->GetChildCount(&count), oru::kResultInvalidState);
  Storage more;
  EXPECT_EQ(a->CreateChild("d", more.put()), oru::kResultInvalidState);
  EXPECT_EQ(a->RemoveChild("b"), oru::kResultInvalidState);
  // The sibling is untouched, and removing a child does not disturb the child cursor.
  EXPECT_EQ(NameOf(c.get()), "c");
  Storage first;
  // c has moved up to index 0 because a is gone.
  ASSERT_EQ(root->GetChild(0, first.put()), oru::kResultNoError);
  EXPECT_EQ(NameOf(first.get()), "c");
  a.reset();
  b.reset();
  c.reset();
  first.reset();
  root.reset();
  // Releasing the cut-off nodes does no harm. The removal counts as a change, so the last release
  // writes the tree without a.
  EXPECT_EQ(stream->bytes(), "<root><c></c></root>");
}

// Access by index may remember where the last call ended. Each structural change between the calls
// here would make a remembered position wrong if it were not adjusted or dropped.
TEST(XmlStorage, ChildCursorFollowsStructuralChanges) {
  auto stream = RecordingStream::Make("<root><a/><b/><c/></root>");
  Storage root = Open(stream.get());
  Storage node;
  ASSERT_EQ(root->GetChild(1, node.put()), oru::kResultNoError);
  EXPECT_EQ(NameOf(node.get()), "b");
  ASSERT_EQ(root->RemoveChild("a"), oru::kResultNoError);
  // With a gone, index 1 means c. A position kept from before the removal would give b again.
  ASSERT_EQ(root->GetChild(1, node.put()), oru::kResultNoError);
  EXPECT_EQ(NameOf(node.get()), "c");
  ASSERT_EQ(root->GetChild(0, node.put()), oru::kResultNoError);
  EXPECT_EQ(NameOf(node.get()), "b");
  Storage added;
  ASSERT_EQ(root->CreateChild("d", added.put()), oru::kResultNoError);
  // The children are now b, c and d, so the created one is at index 2.
  ASSERT_EQ(root->GetChild(2, node.put()), oru::kResultNoError);
  EXPECT_EQ(NameOf(node.get()), "d");
}

}  // namespace

namespace {

// Bridges the two UTF-16 string types by pointer and length, since the file functions take the
// library's own one.
oru::types::wstring_t Wide(const std::u16string& text) {
  return oru::types::wstring_t(text.data(), text.size());
}

TEST(XmlStorage, DocumentTypeDeclarationsAreRefusedAndNothingIsLoaded) {
  oru_test::TempFolder folder;
  // The file really exists, so an entity that was resolved would have content to bring in. A
  // missing file could hide the difference.
  folder.WriteFile("secret.txt", "SECRET-CONTENT");
  const std::string file = folder.native() + "/secret.txt";
  const std::pair<std::string, uint32_t> cases[] = {
      {"<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + file + "\">]>\n<r>&x;</r>", 1},
      {"<!DOCTYPE r SYSTEM \"" + file + "\"><r/>", 1},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE r PUBLIC \"-//x//y\" \"http://127.0.0.1:9/r.dtd\"><r/>",
       2},
  };
  // Every declaration is refused at its first character, in column 1. The row is 2 where an XML
  // declaration stands on the line before it.
  for (const auto& [text, line] : cases) {
    ExpectRefused(text, line, 1, "DOCTYPE declarations are not allowed");
  }
  // Without a declaration an entity reference is only text: it is never resolved.
  auto stream = RecordingStream::Make("<r a=\"&x;\">&x;&amp;&#65;</r>");
  Storage root = Open(stream.get());
  // The unknown entity stays as its four characters, while the predefined &amp; becomes "&" and
  // the numeric reference 65 becomes "A".
  EXPECT_EQ(Text(root.get(), ""), "&x;&A");
  EXPECT_EQ(Text(root.get(), "a"), "&x;");
}

TEST(XmlStorage, ConfigurationFileReadThroughAFileStream) {
  oru_test::TempFolder folder;
  folder.WriteFile("a.ulm", kConfig);
  oru::objptr_t<oru::IIO> file;
  ASSERT_EQ(oru::OpenFileIO(Wide(folder.Wide("a.ulm")), file.put()), oru::kResultNoError);
  // Read-only mode goes with a file opened just for reading. The unchanged bytes at the end
  // confirm that nothing was written back.
  Storage root = Open(file.get(), oru::kXmlDocumentReadOnly);
  Storage component;
  ASSERT_EQ(root->GetChild(1, component.put()), oru::kResultNoError);
  oru::Variant clsid(uint32_t{0});
  ASSERT_EQ(component->ReadValue("clsid", &clsid, 0), oru::kResultNoError);
  // The attribute is stored as text. Starting from a uint32 variant is what makes "32" arrive as a
  // number.
  EXPECT_EQ(*clsid.Get<uint32_t>(), 32u);
  root.reset();
  component.reset();
  file.reset();
  EXPECT_EQ(folder.ReadFile("a.ulm"), kConfig);
}

TEST(XmlStorage, ChangedDocumentIsWrittenBackToItsFile) {
  oru_test::TempFolder folder;
  folder.WriteFile("doc.xml", "<root><old>a much longer text than what stays</old></root>");
  oru::detail::FileIO::Self* raw = nullptr;
  ASSERT_EQ(oru::detail::FileIO::Create(&raw), oru::kResultNoError);
  // attach takes over the reference that Create handed out. raw stays usable for the Open call
  // below because file keeps the object alive.
  oru::objptr_t<oru::IIO> file = oru::objptr_t<oru::IIO>::attach(raw);
  // Opened with both rights because the document is first read from the file and later truncated
  // and written. The file must already exist.
  ASSERT_EQ(oru::detail::FileIO::Open(0, oru::kFileRead | oru::kFileWrite, raw->handle(),
                                      Wide(folder.Wide("doc.xml")), oru::kFileOpenExisting),
            oru::kResultNoError);
  {
    Storage root = Open(file.get());
    ASSERT_EQ(root->RemoveChild("old"), oru::kResultNoError);
    Write(root.get(), "v", uint32_t{1});
  }
  // Comes after the block in which the last node wrote the document. Releasing the stream first
  // lets the check read the finished file.
  file.reset();
  EXPECT_EQ(folder.ReadFile("doc.xml"), "<root v=\"1\"></root>");
}

}  // namespace

namespace {

// The helpers turn result codes into exceptions and add the node's name and position where there
// is one. The last part covers nodes that have none.
TEST(XmlStorage, AccessHelpersNameTheNodeAndItsPosition) {
  namespace helpers = oru::util::helpers;
  auto stream = RecordingStream::Make(kConfig);
  Storage root = Open(stream.get());
  EXPECT_EQ(std::string(helpers::GetStorageName(root.get()).c_str()), "config");
  Storage second = helpers::GetChild(root.get(), 1);
  EXPECT_EQ(Narrow(helpers::ReadValue<oru::types::wstring_t>(second.get(), "name")), "second");
  // A value that does not convert into the type asked for is a bad cast, not a wrong value.
  EXPECT_THROW(helpers::ReadValue<bool>(second.get(), "name"), std::bad_cast);
  oru::types::string_t text;
  // Without a name the helper asks for the own text. The second component contains just a child
  // and blanks, so there is none and the answer is false, not an exception.
  EXPECT_FALSE(helpers::ReadValueIfExists(second.get(), text));
  EXPECT_TRUE(helpers::ReadValueIfExists(helpers::OpenChild(root.get(), "settings").get(), text));
  EXPECT_EQ(std::string(text.c_str()), "text of settings");
  try {
    helpers::OpenChild(second.get(), "missing");
    ADD_FAILURE() << "no exception";
  } catch (const oru::wrappers::XmlStorageException& e) {
    EXPECT_EQ(e.GetResultCode(), oru::kResultNotFound);
    // The position is that of the node that was searched, since the missing child has none. Row 4,
    // column 3 is where the second component starts in kConfig.
    EXPECT_EQ(e.GetRow(), 4u);
    EXPECT_EQ(e.GetColumn(), 3u);
    EXPECT_EQ(Narrow(e.description()), "missing at node component (row 4, column 3)");
  }
  // A node made after reading cannot tell where it stands.
  Storage made = helpers::CreateChild(root.get(), "made");
  // The value is missing, and asking the new node for its position fails as well, so the exception
  // is the plain one without row and column.
  EXPECT_THROW(helpers::ReadValue<bool>(made.get(), "enabled"), oru::InvalidResultException);
  try {
    // The first handler catches an exception that claims a position and fails the test. The
    // expected one is the general exception, with the code kResultNotFound.
    helpers::ReadEnabled(made.get());
    ADD_FAILURE() << "no exception";
  } catch (const oru::wrappers::XmlStorageException&) {
    ADD_FAILURE() << "a position for a node that has none";
  } catch (const oru::InvalidResultException& e) {
    EXPECT_EQ(e.GetResultCode(), oru::kResultNotFound);
  }
}

}  // namespace
