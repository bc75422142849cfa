// config_reader.cpp - the shared fixture of the configuration reader's tests.

#include "tests/ulmgr/src/config_parser/config_reader.h"

#include <cstdio>
#include <exception>

#include "oru/exception.h"
#include "oru/object.h"
#include "oru/std_errors.h"
#include "oru/text_conversion.h"
#include "stand_ins/service_module/xml/xml_storage_factory.h"

namespace oru_test {

namespace {

// Renders what the configuration reader produces as plain strings that a test can compare whole.
// ConfigReaderTest writes a body into its temporary folder and parses it with its own tracer and
// XML storage factory; Describe, FailureOf and Traces then turn records, exceptions and traces
// into text. The folder's name is not fixed, so records, traces and framework exceptions pass
// through Anonymize, which keeps the expected strings constant.
std::string Hex(uint32_t value) {
  // Room for "0x", eight digits and the terminator, 11 chars in all.
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Every occurrence of the folder (in either separator form) becomes "@".
std::string Anonymize(std::string text, const std::u16string& folder) {
  // An empty form would match at every position, and each "@" put in would lengthen the text, so
  // the loop below would never end.
  if (folder.empty()) return text;
  std::string backslashed = Narrow(W(folder));
  std::string slashed = backslashed;
  for (char& c : slashed) c = c == '\\' ? '/' : c;
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  for (const std::string& form : {backslashed, slashed}) {
    // The search resumes one past the match, just behind the "@" that replaced it.
    for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1)) {
      text.replace(at, form.size(), "@");
    }
  }
  return text;
}

}  // namespace

oru::types::wstring_t W(const std::u16string& text) {
  return oru::types::wstring_t(text.data(), text.size());
}

std::string Narrow(const oru::types::wstring_t& text) {
  const oru::types::string_t narrow = oru::ToNarrowString(text);
  return std::string(narrow.data(), narrow.size());
}

PathList Paths(const std::vector<std::u16string>& paths) {
  PathList list;
  for (const std::u16string& path : paths) list.push_back(W(path));
  return list;
}

oru::objptr_t<oru::IXmlStorageFactory> MakeXmlStorageFactory() {
  using stand_in::service_module::XmlStorageFactory;
  oru::Object<XmlStorageFactory, oru::SimpleObjectFactory>* made = nullptr;
  EXPECT_EQ(oru::SimpleObjectFactory::CreateObject<XmlStorageFactory>(&made), 0);
  // attach takes the object over without adding a reference, so the returned pointer is the one
  // that releases it.
  return oru::objptr_t<oru::IXmlStorageFactory>::attach(made);
}

// Key 0x10, class id 0x20, name A and module m.dll alone give "key=0x00000010 clsid=0x00000020
// name=A module=m.dll". Interfaces and dependencies keep the record's order, so a changed order
// shows in the text.
std::string Describe(const ComponentRecord& r, const std::u16string& folder) {
  std::string text = "key=" + Hex(r.service_key) + " clsid=" + Hex(r.clsid);
  if (r.settings_type_id) text += " serid=" + Hex(r.settings_type_id);
  if (r.construct_iface_id) text += " construct=" + Hex(r.construct_iface_id);
  if (r.settings_iface_id) text += " settings=" + Hex(r.settings_iface_id);
  text += " name=" + Narrow(r.name) + " module=" + Narrow(r.module);
  if (!r.category.empty()) text += " category=" + Narrow(r.category);
  if (!r.md5.empty()) text += " md5=" + Narrow(r.md5);
  if (r.timeout) text += " timeout=" + std::to_string(r.timeout);
  if (r.autostart) text += " autostart";
  if (!r.tracer_prefix.empty()) text += " prefix=" + std::string(r.tracer_prefix.c_str());
  for (const auto& i : r.interfaces) text += " iid=" + Hex(i.iid) + "/" + Narrow(i.name);
  for (uint32_t key : r.dependencies) text += " depends=" + Hex(key);
  if (!r.dependencies_enabled) text += " deps off";
  if (r.prototype) text += " prototype";
  return Anonymize(text, folder);
}

// A framework exception reads like "WHAT at db(128): DESCRIPTION". An exception of neither caught
// type passes on to the caller.
std::string FailureOf(const std::function<void()>& call, const std::u16string& folder) {
  try {
    call();
  } catch (const oru::Exception& e) {
    return Anonymize(std::string(e.what()) + " at " + e.GetFile() + "(" +
                         std::to_string(e.GetLine()) + "): " + Narrow(e.GetDescription()),
                     folder);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

ConfigReaderTest::ConfigReaderTest() : factory_(MakeXmlStorageFactory()) {}

void ConfigReaderTest::WriteConfig(const std::string& name, const std::string& body) const {
  folder_.WriteFile(name, "<config>\n" + body + "\n</config>\n");
}

// Uses the name c.ulm each time, so a test that needs several files side by side writes them with
// WriteConfig.
bool ConfigReaderTest::Parse(const std::string& body, ComponentRecords& out, bool dependencies) {
  WriteConfig("c.ulm", body);
  return Config::ParseFile(W(Path("c.ulm")), context(), dependencies, out);
}

std::vector<std::string> ConfigReaderTest::Traces(uint32_t level) const {
  // Changes a copy, so the tracer keeps its texts as captured.
  std::vector<std::string> texts = tracer_.Texts(level);
  for (std::string& text : texts) text = Anonymize(text, Folder());
  return texts;
}

}  // namespace oru_test
