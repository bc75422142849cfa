// config.cpp - collecting configuration files and reading them.
//
// Failures, each thrown with the source "config" and its line:
//   data storage cannot list its files  oru::CheckResultFailedException, storage's code     36
//   XML storage over a storage file     tarvik::helpers::Exception "Can't open xml storage: "
//                                       and the name, factory's code                        71
//   no component in a data storage      oru::CheckResultFailedException 0x8000004c           82
//   folder cannot be listed             NamedObjectError "Can't open folder", mapped code   88
//   path attributes unreadable          NamedObjectError "Can't get file type", mapped     117
//   reparse point among the paths       NamedObjectError "Unknown path in collection",
//                                       0x80000040                                         131
//   file cannot be opened               NamedObjectError "Can't create IO", mapped         140
//   file is not readable XML            NamedObjectError "Can't open xml storage",
//                                       factory's code                                     144
// The NamedObjectErrors name the path or folder.

#include "ulmgr/src/config_parser/config.h"

#include "helpers/common/exception.h"
#include "helpers/common/path.h"
#include "oru/exceptions.h"
#include "oru/file_io.h"
#include "oru/result.h"
#include "oru/trace_stream.h"
#include "platform/case_mapping.h"
#include "platform/file.h"
#include "platform/win32_error.h"
#include "ulmgr/src/config_parser/version1.h"

namespace ulm::detail {

namespace {

using oru::types::wstring_t;
using tarvik::helpers::NamedObjectError;
namespace Path = tarvik::helpers::Path;

constexpr char kSource[] = "config";
constexpr int32_t kLineListStorage = 36;
constexpr int32_t kLineStorageXml = 71;
constexpr int32_t kLineNoComponent = 82;
constexpr int32_t kLineOpenFolder = 88;
constexpr int32_t kLineFileType = 117;
constexpr int32_t kLineReparsePoint = 131;
constexpr int32_t kLineCreateIo = 140;
constexpr int32_t kLineFileXml = 144;

template <class E>
[[noreturn]] void Throw(E exception, int32_t line) {
  oru::detail::ThrowAt(std::move(exception), kSource, line);
}

// The folder that a file's module paths are relative to: the directory part without its trailing
// separator, except a lone separator and a drive root, which keep theirs; "" without one.
wstring_t FolderOf(const wstring_t& path) {
  const char16_t* const first = path.data();
  const char16_t* const name = Path::FindFileName(first, first + path.size());
  const auto length = static_cast<uint32_t>(name - first);
  if (length == 0) return wstring_t(path.get_allocator());
  const bool keep_separator = length == 1 || (length == 3 && first[1] == u':');
  return wstring_t(first, keep_separator ? length : length - 1, path.get_allocator());
}

// The attributes of a path; the mapped platform error when they cannot be read.
uint32_t GetAttributes(const wstring_t& path) {
  const uint32_t attributes = platform::GetFileAttributesW(path.empty() ? nullptr : path.c_str());
  if (attributes != platform::kInvalidFileAttributes) return attributes;
  oru::ResultCode code = oru::ResultFromWin32Error(platform::GetLastError());
  if (!oru::Failed(code)) code = oru::kResultUnspecifiedPlatformError;
  Throw(NamedObjectError(u"Can't get file type", path, code), kLineFileType);
}

}  // namespace

bool Config::ParsePaths(const PathList& paths, const Context& context, bool dependencies,
                        const PathList* filter, ComponentRecords& out) {
  PathList files;
  CollectPaths(paths, filter, files);
  bool found = false;
  for (const wstring_t& file : files) found = ParseFile(file, context, dependencies, out) || found;
  return found;
}

void Config::ParseStorage(const StorageContext& context, bool dependencies) {
  oru::types::vector_t<storage::DataStorageEntry> entries;
  const oru::ResultCode listed = context.storage->ListFiles(wstring_t(), &entries);
  if (oru::Failed(listed)) {
    throw oru::CheckResultFailedException(kSource, kLineListStorage, wstring_t(), listed);
  }
  if (entries.empty())
    oru::Trace(context.tracer, oru::kTraceWarning, "Storage is empty! Is it correct?");

  const wstring_t folder;
  bool found = false;
  for (const storage::DataStorageEntry& entry : entries) {
    if (!IsConfigurationFileName(entry.name)) continue;
    if (context.filter && !IsFileNameInList(*context.filter, entry.name)) continue;
    oru::Trace(context.tracer, oru::kTraceProgress, "Parsing (storage): ", entry.name);
    oru::objptr_t<oru::IIO> stream;
    if (oru::Failed(context.storage->OpenFile(entry.name, 0, stream.put()))) {
      oru::Trace(context.tracer, oru::kTraceProgress, "Failed open from storage: ", entry.name);
      continue;
    }
    oru::objptr_t<oru::IStorage> root;
    const oru::ResultCode opened =
        context.xml_factory->OpenDocument(stream.get(), oru::kXmlDocumentReadOnly, root.put());
    if (oru::Failed(opened)) {
      wstring_t text(u"Can't open xml storage: ");
      text.append(entry.name);
      Throw(tarvik::helpers::Exception(std::move(text), opened), kLineStorageXml);
    }
    const config_parser::Document document{folder, entry.name, true, context.tracer};
    config_parser::ParseComponents(root.get(), document, dependencies, found, *context.out);
  }
  if (!found) {
    throw oru::CheckResultFailedException(kSource, kLineNoComponent, wstring_t(),
                                          oru::kResultNotFound);
  }
}

bool Config::ParseFile(const wstring_t& path, const Context& context, bool dependencies,
                       ComponentRecords& out) {
  oru::Trace(context.tracer, oru::kTraceProgress, "Parsing: ", path);
  const wstring_t folder = FolderOf(path);
  const oru::objptr_t<oru::IStorage> root = OpenXmlStorage(path, context.xml_factory);
  bool found = false;
  const config_parser::Document document{folder, path, false, context.tracer};
  config_parser::ParseComponents(root.get(), document, dependencies, found, out);
  return found;
}

void Config::CollectPaths(const PathList& paths, const PathList* filter, PathList& out) {
  for (const wstring_t& path : paths) {
    const uint32_t attributes = GetAttributes(path);
    if (attributes & platform::kFileAttributeReparsePoint) {
      Throw(NamedObjectError(u"Unknown path in collection", path, oru::kResultUnexpected),
            kLineReparsePoint);
    }
    if (attributes & platform::kFileAttributeDirectory) {
      CollectFolder(path, filter, out);
    } else if (!filter || IsFileNameInList(*filter, path)) {
      out.push_back(path);
    }
  }
}

void Config::CollectFolder(const wstring_t& folder, const PathList* filter, PathList& out) {
  oru::FileFinder finder;
  const oru::ResultCode code = finder.FindFirst(folder);
  if (oru::Failed(code))
    Throw(NamedObjectError(u"Can't open folder", folder, code), kLineOpenFolder);
  // The listing ends at its end or at an enumeration error, which is not reported.
  do {
    if (!finder.IsFile()) continue;
    const wstring_t name = finder.GetFileName();
    if (filter && !IsFileNameInList(*filter, name)) continue;
    if (!IsConfigurationFileName(name)) continue;
    wstring_t file(folder);
    Path::Append(file, name);
    out.push_back(std::move(file));
  } while (finder.Next() == oru::kResultNoError);
  finder.Close();
}

oru::objptr_t<oru::IStorage> Config::OpenXmlStorage(const wstring_t& path,
                                                    oru::IXmlStorageFactory* factory) {
  oru::objptr_t<oru::IIO> stream;
  oru::ResultCode code = oru::OpenFileIO(path, stream.put());
  if (oru::Failed(code)) Throw(NamedObjectError(u"Can't create IO", path, code), kLineCreateIo);
  oru::objptr_t<oru::IStorage> root;
  code = factory->OpenDocument(stream.get(), oru::kXmlDocumentReadOnly, root.put());
  if (oru::Failed(code))
    Throw(NamedObjectError(u"Can't open xml storage", path, code), kLineFileXml);
  return root;
}

bool IsFileNameInList(const PathList& list, const wstring_t& path) {
  const char16_t* const end = path.data() + path.size();
  const char16_t* const name = Path::FindFileName(path.data(), end);
  const auto length = static_cast<std::size_t>(end - name);
  for (const wstring_t& entry : list) {
    if (platform::CompareNoCase(entry.data(), entry.size(), name, length) == 0) return true;
  }
  return false;
}

bool IsConfigurationFileName(const wstring_t& name) {
  return tarvik::helpers::MatchWildcard(u"*.ulm", name) ||
         tarvik::helpers::MatchWildcard(u"ulm.config", name);
}

}  // namespace ulm::detail
