// config.h - ulm::detail::Config, the reader of service configuration files: which files, read
// from folders and files of the file system or from the data storage of an update category, and
// the records of their components.
//
// Configuration files are the files of a folder whose names match "*.ulm" or "ulm.config"
// (without case; subfolders are not searched), and every file named explicitly in the list of
// paths whatever its name. A file-name filter, when given, keeps only the files whose names are
// in it. Each file is read as an XML storage through the caller's XML storage factory, read only;
// its components become ComponentRecords (config_parser/version1.h) appended to the caller's
// vector, and its dependency switch starts at the caller's value.
//
// Failures are exceptions (the Failure table of each operation is in config.cpp); nothing is
// caught here, so a bad file stops the whole call and the records appended before it stay in the
// caller's vector. Traces go to the tracer given: "Parsing: " and each path (700), and
// "Found component: " with each record (800).
// The reader keeps no state and takes no lock; the caller serialises what it shares. Pointers in
// the contexts are the caller's and must be valid for the call.

#pragma once

#include "oru/istorage.h"
#include "oru/itracer.h"
#include "oru/ixml_storage_factory.h"
#include "oru/objptr.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "storage/idata_storage.h"
#include "ulmgr/src/config_parser/component_record.h"

namespace ulm::detail {

using PathList = oru::types::vector_t<oru::types::wstring_t>;

class Config {
 public:
  struct Context {
    oru::ITracer* tracer;
    oru::IXmlStorageFactory* xml_factory;
  };

  struct StorageContext {
    oru::ITracer* tracer;  // the owner's
    ComponentRecords* out;
    oru::IXmlStorageFactory* xml_factory;
    storage::IDataStorage* storage;
    const PathList* filter;  // null: every configuration file
  };

  Config() = delete;

  // Reads every configuration file that the paths give (folders and files, in their order);
  // true when at least one held a component. No component anywhere is not an error here.
  static bool ParsePaths(const PathList& paths, const Context& context, bool dependencies,
                         const PathList* filter, ComponentRecords& out);
  // Reads every configuration file that the data storage lists, in its order. A file that cannot
  // be opened is traced and skipped; no component in any file throws
  // oru::CheckResultFailedException 0x8000004c.
  static void ParseStorage(const StorageContext& context, bool dependencies);
  // One file; true when it held a component.
  static bool ParseFile(const oru::types::wstring_t& path, const Context& context,
                        bool dependencies, ComponentRecords& out);

  // The files that the paths give, in order: a folder's configuration files, or the path itself.
  static void CollectPaths(const PathList& paths, const PathList* filter, PathList& out);
  // The configuration files of one folder, in the order of its listing (sorted by the platform).
  static void CollectFolder(const oru::types::wstring_t& folder, const PathList* filter,
                            PathList& out);
  // The root of the file's document, read only.
  [[nodiscard]] static oru::objptr_t<oru::IStorage> OpenXmlStorage(
      const oru::types::wstring_t& path, oru::IXmlStorageFactory* factory);
};

// Whether the file name of the path (the text after its last "\" or "/") equals an entry of the
// list, without case as file names compare (platform::CompareNoCase).
[[nodiscard]] bool IsFileNameInList(const PathList& list, const oru::types::wstring_t& path);

// Whether a file name is one of a configuration file: "*.ulm" or "ulm.config", without case.
[[nodiscard]] bool IsConfigurationFileName(const oru::types::wstring_t& name);

}  // namespace ulm::detail
