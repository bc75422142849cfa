// version1.h - the elements of a service configuration document and the records made of them.
//
// The root element's children are read in document order; element names compare without ASCII
// case. "component" makes one record (ComponentRecord); "enable_dependencies" and
// "disable_dependencies" switch the dependency handling on or off for the components after them
// in the same document, starting from the caller's value; anything else is ignored. A component's
// attributes, their defaults and checks, and its "interface" and "depends" children are described
// in version1.cpp. Failures are exceptions (nothing is caught here): a bad component stops the
// document, and the records appended before it stay in the caller's vector.
// Stateless; any thread, one document at a time.

#pragma once

#include "oru/istorage.h"
#include "oru/itracer.h"
#include "oru/types/basic_string.h"
#include "ulmgr/src/config_parser/component_record.h"

namespace ulm::detail::config_parser {

// Where a document comes from: the folder that its module paths are relative to ("" for a file
// of a data storage), the name it is recorded under, whether a data storage holds it (its
// module paths must then stay inside the storage), and the tracer of the reading. The members
// refer to the caller's values, which must live for the call.
struct Document {
  const oru::types::wstring_t& folder;
  const oru::types::wstring_t& config_file;
  bool in_data_storage;
  oru::ITracer* tracer;
};

// Appends a record per component below the root; found is set when there was one.
void ParseComponents(oru::IStorage* root, const Document& document, bool dependencies, bool& found,
                     ComponentRecords& out);
// Appends the record of one component element, its dependencies enabled as given.
void ParseComponent(oru::IStorage* node, const Document& document, bool dependencies,
                    ComponentRecords& out);

// The name with ".dll" appended.
void AddDefaultModuleExtension(oru::types::wstring_t& module);

}  // namespace ulm::detail::config_parser
