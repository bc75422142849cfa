// version1_test.cpp - component elements and the records or failures they give.

#include "ulmgr/src/config_parser/version1.h"

#include <gtest/gtest.h>

#include <string>

#include "oru/itracer.h"
#include "tests/ulmgr/src/config_parser/config_reader.h"

namespace oru_test {
namespace {

// Parses small documents and compares the records, or the failure they give, with exact texts.
// Most cases are rows of kCases, a body and its expected text, which Table runs through Outcome.
// Tests that need the return value, the traces or the records left after a failure call Parse
// themselves. A description leaves out optional values that were not given, such as the timeout,
// so an unexpected extra word also fails a row. The first line of a body is row 2 in the failure
// texts.
class ComponentElements : public ConfigReaderTest {
 protected:
  // The records of the body in one line each (joined by " | "), or what it threw.
  std::string Outcome(const std::string& body, bool dependencies = true) {
    ComponentRecords out;
    // The folder is passed here and to Describe below, so that paths in failures and in records
    // both start with "@".
    const std::string failure = FailureOf([&] { Parse(body, out, dependencies); }, Folder());
    // A failure replaces the whole text: records made before it are dropped here, and
    // ABadComponentLeavesTheRecordsBeforeIt looks at them instead.
    if (failure != "no failure") return failure;
    std::string text;
    for (const ComponentRecord& record : out) {
      text += (text.empty() ? "" : " | ") + Describe(record, Folder());
    }
    return text;
  }
};

// An array cannot be joined to a literal by writing them side by side, so rows that end with this
// text build a std::string and use "+".
constexpr char kUnexpected[] = ": 0x80000040 (Unexpected)";

// The expected text is a std::string because some rows put it together at run time; the body is
// always a plain literal.
struct Case {
  const char* body;
  std::string expected;
};

// Ids may be decimal or hexadecimal: 6971 is 0x1b3b. A service_key of 0 or an empty name counts as
// not given, so the class id supplies both. A timeout takes decimal only, so "0x10" is a bad cast
// there. In "v1.2/svc" the dot belongs to the folder, so ".dll" is still added. The autostart
// value 4294967297 is 2^32 + 1, which would be 1 if it wrapped. The last row has one name longer
// and one shorter than "component", and neither is taken.
const Case kCases[] = {
    // Only a class id: every default, the key from the class id, the module ".dll" in the folder.
    {R"(<component clsid="0x1a2b"/>)",
     "key=0x00001a2b clsid=0x00001a2b name=Service_0x00001a2b module=@\\.dll"},
    {R"(<component clsid="6971"/>)",
     "key=0x00001b3b clsid=0x00001b3b name=Service_0x00001b3b module=@\\.dll"},
    {R"(<component service_key="0" clsid="5" name="">)"
     R"(</component>)",
     "key=0x00000005 clsid=0x00000005 name=Service_0x00000005 module=@\\.dll"},
    // Every attribute.
    {R"(<component service_key="0x77" clsid="0x10" settings_type_id="0x21" )"
     R"(settings_iface_id="0x22" construct_iface_id="0x23" name="svc" module="svc" )"
     R"(category="bases" timeout="-1" autostart="true" kind="prototype" )"
     R"(tracer_prefix="svc.pre"/>)",
     "key=0x00000077 clsid=0x00000010 serid=0x00000021 construct=0x00000023 "
     "settings=0x00000022 name=svc module=@\\svc.dll category=bases timeout=-1 autostart "
     "prefix=svc.pre prototype"},
    // autostart: "true" exactly, or atoi of 1.
    {R"(<component clsid="1" autostart="True"/>)",
     "key=0x00000001 clsid=0x00000001 "
     "name=Service_0x00000001 module=@\\.dll"},
    {R"(<component clsid="1" autostart="1"/>)",
     "key=0x00000001 clsid=0x00000001 "
     "name=Service_0x00000001 module=@\\.dll autostart"},
    {R"(<component clsid="1" autostart="01"/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll autostart"},
    {R"(<component clsid="1" autostart=" +1 and more"/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll autostart"},
    {R"(<component clsid="1" autostart="2"/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll"},
    // Out of range saturates as the platform's atoi does; it never wraps round to 1.
    {R"(<component clsid="1" autostart="4294967297"/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll"},
    // kind compares exactly.
    {R"(<component clsid="1" kind="Prototype"/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll"},
    {R"(<component clsid="1" kind="prototype "/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll"},
    // Module paths: relative to the file's folder, ".dll" where the file name has no "." or
    // ends with one, normalised.
    {R"(<component clsid="1" module="sub\..\svc"/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\svc.dll"},
    {R"(<component clsid="1" module="foo."/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\foo..dll"},
    {R"(<component clsid="1" module="lib/./x.so"/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\lib\\x.so"},
    {R"(<component clsid="1" module="v1.2/svc"/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\v1.2\\svc.dll"},
    {R"(<component clsid="1" module="\abs\svc"/>)",
     "CheckFailedException at config_parser/version1(80): module at node component (row 2, "
     "column 1)"},
    {R"(<component clsid="1" module="C:\svc.dll"/>)",
     "CheckFailedException at config_parser/version1(80): module at node component (row 2, "
     "column 1)"},
    // md5: empty, or 32 hexadecimal digits kept in lower case.
    {R"(<component clsid="1" md5=""/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll"},
    {R"(<component clsid="1" md5="0123456789ABCDEF0123456789abcdef"/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll "
     "md5=0123456789abcdef0123456789abcdef"},
    {R"(<component clsid="1" md5="0123456789abcdef0123456789abcde"/>)",
     std::string("CheckResultFailedException at config_parser/version1(76): md5 at node component "
                 "(row 2, column 1)") +
         kUnexpected},
    {R"(<component clsid="1" md5="0123456789abcdef/123456789abcdef"/>)",
     std::string("CheckResultFailedException at config_parser/version1(76): md5 at node component "
                 "(row 2, column 1)") +
         kUnexpected},
    {R"(<component clsid="1" md5="..\..\..\..\..\..\..\..\etc\pass"/>)",
     std::string("CheckResultFailedException at config_parser/version1(76): md5 at node component "
                 "(row 2, column 1)") +
         kUnexpected},
    // The class id is required; numbers that do not convert are a bad cast, never a default.
    {R"(<component name="x"/>)",
     std::string("CheckResultFailedException at config_parser/version1(58): clsid at node "
                 "component (row 2, column 1)") +
         kUnexpected},
    {R"(<component clsid="0"/>)",
     std::string("CheckResultFailedException at config_parser/version1(58): clsid at node "
                 "component (row 2, column 1)") +
         kUnexpected},
    {R"(<component clsid="abc"/>)", "bad cast"},
    {R"(<component clsid="-1"/>)", "bad cast"},
    {R"(<component clsid="0x100000000"/>)", "bad cast"},
    {R"(<component clsid="1" service_key="1 2"/>)", "bad cast"},
    {R"(<component clsid="1" timeout="0x10"/>)", "bad cast"},
    {R"(<component clsid="1" timeout="ten"/>)", "bad cast"},
    // Children: interfaces and dependencies in document order; others ignored.
    {R"(<component clsid="1"><interface iid="0x7e570001" name="IProbeA"/><settings/>)"
     R"(<depends service_key="9"/><interface iid="2"/><depends service_key="0x7"/></component>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll "
     "iid=0x7e570001/IProbeA iid=0x00000002/ depends=0x00000009 depends=0x00000007"},
    {"<component clsid=\"1\">\n  <interface name=\"none\"/>\n</component>",
     std::string("CheckResultFailedException at config_parser/version1(110): iid at node "
                 "interface (row 3, column 3)") +
         kUnexpected},
    {"<component clsid=\"1\">\n  <interface iid=\"0\"/>\n</component>",
     std::string("CheckResultFailedException at config_parser/version1(110): iid at node "
                 "interface (row 3, column 3)") +
         kUnexpected},
    {"<component clsid=\"1\">\n    <depends/>\n</component>",
     std::string("CheckResultFailedException at config_parser/version1(120): service_key at "
                 "node depends (row 3, column 5)") +
         kUnexpected},
    {R"(<component clsid="1"><interface iid="x"/></component>)", "bad cast"},
    // Element names compare without ASCII case; other elements are ignored.
    {R"(<Component clsid="1"><INTERFACE iid="2"/><Depends service_key="3"/></Component>)"
     R"(<service clsid="4"/><COMPONENT clsid="5"/>)",
     "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll "
     "iid=0x00000002/ depends=0x00000003 | key=0x00000005 clsid=0x00000005 "
     "name=Service_0x00000005 module=@\\.dll"},
    {R"(<componentx clsid="1"/><compo clsid="2"/>)", ""},
};

TEST_F(ComponentElements, Table) {
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the body is printed because the
  // rows have no names.
  for (const Case& c : kCases) EXPECT_EQ(Outcome(c.body), c.expected) << c.body;
}

TEST_F(ComponentElements, TheSwitchHoldsForTheComponentsAfterItInTheSameDocument) {
  // Off for component 2, on again for component 3. The last switch has no component after it and
  // so changes no record, and the mixed case shows that switch names ignore case too.
  const char kBody[] = R"(<component clsid="1"/><disable_dependencies/><component clsid="2"/>)"
                       R"(<Enable_Dependencies/><component clsid="3"/><DISABLE_DEPENDENCIES/>)";
  EXPECT_EQ(Outcome(kBody, true),
            "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll | "
            "key=0x00000002 clsid=0x00000002 name=Service_0x00000002 module=@\\.dll deps off | "
            "key=0x00000003 clsid=0x00000003 name=Service_0x00000003 module=@\\.dll");
  // The opposite start: the caller's false holds for component 1 until the element turns the
  // switch on.
  EXPECT_EQ(Outcome(R"(<component clsid="1"/><enable_dependencies/><component clsid="2"/>)", false),
            "key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=@\\.dll deps off | "
            "key=0x00000002 clsid=0x00000002 name=Service_0x00000002 module=@\\.dll");
}

TEST_F(ComponentElements, ABadComponentLeavesTheRecordsBeforeIt) {
  ComponentRecords out;
  const auto parse = [&] {
    // The third component has a class id of 0, which is refused, so the fourth is not reached.
    Parse(R"(<component clsid="1"/><component clsid="2"/><component clsid="0"/>)"
          R"(<component clsid="4"/>)",
          out);
  };
  // It is enough here that the call fails; the exact text for a class id of 0 is in the table.
  EXPECT_NE(FailureOf(parse), "no failure");
  // The list is not rolled back: a caller that catches the failure still holds components 1 and 2.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].clsid, 2u);
}

TEST_F(ComponentElements, EachRecordNamesItsFileAndIsTraced) {
  // The more detailed level must be set before parsing. The progress line is still recorded with
  // it, as the check below shows.
  tracer_.SetThreshold(oru::kTraceDetail);
  ComponentRecords out;
  // All the ids differ, so a mix-up between the settings type, settings interface and construct
  // interface would show in the trace.
  ASSERT_TRUE(Parse(R"(<component clsid="0x10" service_key="5" name="svc" module="m" )"
                    R"(settings_type_id="7" settings_iface_id="8" construct_iface_id="9"/>)"
                    R"(<component clsid="0x11"/>)",
                    out));
  ASSERT_EQ(out.size(), 2u);
  // The record keeps the full path, folder included, and not just the file name.
  EXPECT_EQ(Narrow(out[0].config_file), Narrow(W(Path("c.ulm"))));
  // Traces gives the lines of the level asked for, so the two component lines do not appear in
  // this list.
  EXPECT_EQ(Traces(oru::kTraceProgress), (std::vector<std::string>{"Parsing: @\\c.ulm"}));
  // The second component has no settings or construct ids, and its line leaves those parts out.
  // Its key and its name both come from the class id 0x11.
  EXPECT_EQ(Traces(oru::kTraceDetail),
            (std::vector<std::string>{
                "Found component: svc: {servicekey:0x00000005}, {clsid:0x00000010}, module "
                "'@\\m.dll', settings {serid:0x00000007}, settings {iid:0x00000008}, construct "
                "{iid:0x00000009}",
                "Found component: Service_0x00000011: {servicekey:0x00000011}, "
                "{clsid:0x00000011}, module '@\\.dll'"}));
}

TEST_F(ComponentElements, ADocumentWithoutComponentsFindsNone) {
  ComponentRecords out;
  // Finding no component is a result of false here, not a failure. A switch element does not count
  // as a component.
  EXPECT_FALSE(Parse(R"(<settings/><enable_dependencies/>)", out));
  EXPECT_TRUE(out.empty());
}

TEST(ModuleExtension, AppendsDll) {
  oru::types::wstring_t module = W(u"foo.");
  // Changes the string in place and keeps the dot that is already there: "foo." and ".dll" give
  // "foo..dll", the same name as in the table.
  ulm::detail::config_parser::AddDefaultModuleExtension(module);
  EXPECT_EQ(Narrow(module), "foo..dll");
}

}  // namespace
}  // namespace oru_test
