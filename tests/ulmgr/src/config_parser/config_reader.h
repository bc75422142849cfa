// config_reader.h - what the configuration reader's tests share: a temporary folder to write
// configuration files into, the service module's XML storage factory, a capturing tracer, and
// one-line texts of records and of the failures that the reader throws.

#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "oru/ixml_storage_factory.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"
#include "stand_ins/host/tracer.h"
#include "tests/support/temp_folder.h"
#include "ulmgr/src/config_parser/component_record.h"
#include "ulmgr/src/config_parser/config.h"

namespace oru_test {

using ulm::detail::ComponentRecord;
using ulm::detail::ComponentRecords;
using ulm::detail::Config;
using ulm::detail::PathList;

oru::types::wstring_t W(const std::u16string& text);
std::string Narrow(const oru::types::wstring_t& text);
PathList Paths(const std::vector<std::u16string>& paths);

// The XML storages of the service module, made without loading it.
oru::objptr_t<oru::IXmlStorageFactory> MakeXmlStorageFactory();

// A record in one line: key, class id, name and module always, the other fields in record order
// when they differ from their defaults ("deps off" when dependencies are disabled). The folder,
// where it begins the module or the configuration file, is written as "@".
std::string Describe(const ComponentRecord& record, const std::u16string& folder = u"");

// What `call` threw, in one line: the what text; for a framework exception " at ", its file,
// "(", its line, "): " and its description (GetDescription) with the folder written as "@".
// "no failure" when it returned.
std::string FailureOf(const std::function<void()>& call, const std::u16string& folder = u"");

class ConfigReaderTest : public ::testing::Test {
 protected:
  ConfigReaderTest();

  Config::Context context() { return {&tracer_, factory_.get()}; }
  // The folder's path of a name in it, in the reader's form.
  std::u16string Path(const std::string& name = "") const { return folder_.Wide(name); }
  std::u16string Folder() const { return folder_.Wide(); }
  // Writes a configuration file: the text inside a root element <config>, on lines of its own,
  // so that the first element of the text stands on row 2.
  void WriteConfig(const std::string& name, const std::string& body) const;
  // ParseFile on a file written from the body; the records appended in out.
  bool Parse(const std::string& body, ComponentRecords& out, bool dependencies = true);
  // The texts that the tracer captured at a level, the folder written as "@".
  std::vector<std::string> Traces(uint32_t level) const;

  TempFolder folder_;
  stand_in::host::Tracer tracer_;
  oru::objptr_t<oru::IXmlStorageFactory> factory_;
};

}  // namespace oru_test
