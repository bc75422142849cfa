// shadow_copy.cpp - a shadow copy: its name, the copy with its retries (a revert of the
// thread's impersonation, the creation of the shadow folder) and the clean-up of older copies.

#include "ulmgr/src/shadow_copy.h"

#include <exception>

#include "helpers/common/exception.h"
#include "helpers/common/file_system.h"
#include "helpers/common/path.h"
#include "oru/catch_all.h"
#include "oru/exceptions.h"
#include "oru/file_io.h"
#include "oru/result.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_stream.h"
#include "platform/case_mapping.h"
#include "platform/file.h"
#include "platform/win32_error.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/module_loader.h"
#include "ulmgr/src/module_loader_errors.h"
#include "ulmgr/src/scoped_revert_to_self.h"

namespace ulm::detail {

namespace {

namespace errors = module_loader_errors;
namespace FileSystem = tarvik::helpers::FileSystem;
namespace Path = tarvik::helpers::Path;
using oru::trace::ResultMessage;
using oru::types::wstring_t;

// A short name is at most this long; a file name of this length or more is used as it is.
constexpr std::size_t kShortNameLength = 19;

bool IsHexDigit(char16_t c) noexcept {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// The state of one MakeShadowCopy that its steps share: the token of a revert, which is tried
// once in the whole operation, for the copy and the clean-up together.
struct CopyState {
  CopyState(ShadowCopyJob& copy_job, oru::ITracer* copy_tracer) noexcept
      : job(copy_job), tracer(copy_tracer) {}

  ShadowCopyJob& job;
  oru::ITracer* tracer;
  ScopedRevertToSelf revert;
  bool revert_tried = false;
};

// After an access denied: reverts the impersonation once per operation; whether that worked.
bool TryRevert(CopyState& state) {
  if (state.revert_tried) return false;
  state.revert_tried = true;
  oru::Trace(state.tracer, oru::kTraceProgress, "Access denied, trying RevertToSelf");
  if (oru::Succeeded(state.revert.Revert())) {
    oru::Trace(state.tracer, oru::kTraceProgress, "RevertToSelf succeeded");
    return true;
  }
  oru::Trace(state.tracer, oru::kTraceProgress, "RevertToSelf failed");
  return false;
}

// One attempt: from the opened stream, else a copy of the file.
oru::ResultCode CopyOnce(const ShadowCopyJob& job, const wstring_t& target) {
  if (job.stream) return ModuleLoader::WriteStreamToFile(target, job.stream.get());
  if (!platform::CopyFileW(job.copy_from.c_str(), target.c_str(), /*fail_if_exists=*/false)) {
    const oru::ResultCode code = oru::ResultFromWin32Error(platform::GetLastError());
    return oru::Failed(code) ? code : oru::kResultUnexpected;
  }
  // The next start finds the copy by the source's times, without hashing.
  if (!job.short_name) (void)ModuleLoader::CopyFileTimes(target, job.copy_from);
  return oru::kResultNoError;
}

// After the first failed copy: creates the shadow folder when it is missing, so that the next
// attempt may succeed; false when the folder exists (the failure then stands).
bool CreateMissingFolder(oru::ITracer* tracer, const wstring_t& folder,
                         const oru::Exception& failure) {
  if (FileSystem::PathExists(folder) == oru::kResultNoError) {
    if (Path::IsDirectory(folder) != oru::kResultNoError) {
      oru::Trace(tracer, oru::kTraceError, "File \"", folder, "\" found but directory expected");
    }
    return false;
  }
  oru::TraceException({tracer, "[First chance] "}, failure);
  oru::Trace(tracer, oru::kTraceProgress, "Directory \"", folder, "\" not found, trying to create");
  if (oru::Failed(FileSystem::CreateDirectory(folder))) {
    oru::Trace(tracer, oru::kTraceError, "CreateDirectory failed for \"", folder, "\"");
  } else {
    oru::Trace(tracer, oru::kTraceProgress, "Successfully created directory \"", folder, "\"");
  }
  return true;
}

// At most three attempts: each retry spends one of the two remedies (the revert after an access
// denied, the creation of the folder after the first other failure), each tried once.
void CopyWithRetries(CopyState& state, const wstring_t& target) {
  const ShadowCopyJob& job = state.job;
  wstring_t folder(job.shadow_folder);
  if (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) {
    folder.resize(folder.size() - 1);
  }
  bool folder_tried = false;
  for (;;) {
    const oru::ResultCode code = CopyOnce(job, target);
    if (oru::Succeeded(code)) {
      oru::Trace(state.tracer, oru::kTraceProgress, "Successfully copied file from ",
                 job.source_path, " to ", target);
      return;
    }
    if (code == oru::kResultAccessDenied && TryRevert(state)) continue;
    wstring_t description(u"Shadow CopyFile from '");
    description.append(job.source_path);
    description.append(u"' to '");
    description.append(target);
    description.append(u"'");
    tarvik::helpers::Exception failure(std::move(description), code);
    failure.SetLocation(errors::kSource, errors::kShadowCopyFile);
    if (folder_tried || !CreateMissingFolder(state.tracer, folder, failure)) throw failure;
    folder_tried = true;
  }
}

// Deletes the older copies of the file name, except the one just made; a copy that is loaded
// stays (its deletion is traced with the refusal). Any failure ends the clean-up silently.
void DeleteOlderCopies(CopyState& state, const wstring_t& name) noexcept {
  const ShadowCopyJob& job = state.job;
  try {
    oru::FileFinder finder;
    const oru::ResultCode listed = finder.FindFirst(job.shadow_folder);
    if (oru::Failed(listed)) {
      throw oru::CheckResultFailedException(errors::kSource, errors::kListShadowFolder, {}, listed);
    }
    do {
      if (!finder.IsFile()) continue;
      const wstring_t entry = finder.GetFileName();
      if (!IsCopyOf(entry, job.file_name) ||
          tarvik::helpers::EqualsNoCase(entry.c_str(), name.c_str())) {
        continue;
      }
      wstring_t path(job.shadow_folder);
      path.append(entry);
      oru::ResultCode deleted = FileSystem::DeleteFile(path);
      if (deleted == oru::kResultAccessDenied && TryRevert(state)) {
        deleted = FileSystem::DeleteFile(path);
      }
      oru::Trace(state.tracer, oru::kTraceProgress, "Deleting old version: ", entry,
                 ", ret = ", ResultMessage{deleted});
    } while (finder.Next() == oru::kResultNoError);
  } catch (...) {
    // The old copies stay; the new one is made.
  }
}

// Fills the job's digest from its own place, or, with search, from the database's other places.
void HashFromAnyPlace(ShadowCopyJob& job) {
  std::exception_ptr first;
  try {
    ModuleLoader::GetModuleHash(job, job.storage);
    return;
  } catch (...) {
    if (!job.search_other_places) throw;
    first = std::current_exception();
  }
  oru::ITracer* tracer = job.database.Tracer();
  oru::Trace(tracer, oru::kTraceWarning, "File \"", job.file_name,
             "\" not found in original place. Searching in other storages/filesystem...");
  const Database::StorageRefs places = job.database.CollectStorages(job.storage);
  if (places.empty()) std::rethrow_exception(first);
  for (const Database::StorageRef& place : places) {
    try {
      ModuleLoader::GetModuleHash(job, place.get());
      return;
    } catch (...) {
      // The next place.
    }
  }
  oru::Trace(tracer, oru::kTraceWarning, "File \"", job.file_name, "\" not found in any place.");
  std::rethrow_exception(first);
}

}  // namespace

wstring_t ShadowCopyName(const wstring_t& file_name, const DigestText& digest, bool short_name) {
  wstring_t name(file_name);
  std::size_t digits = kDigestTextLength;
  if (short_name) {
    if (file_name.size() >= kShortNameLength - 1) return name;
    digits = kShortNameLength - 1 - file_name.size();
  }
  name.push_back(u'.');
  for (std::size_t i = 0; i < digits && digest[i] != u'\0'; ++i) name.push_back(digest[i]);
  return name;
}

bool IsCopyOf(const wstring_t& name, const wstring_t& file_name) noexcept {
  const std::size_t prefix = file_name.size();
  if (name.size() < prefix + 2 || name.size() > prefix + 1 + kDigestTextLength) return false;
  if (platform::CompareNoCase(name.data(), prefix, file_name.data(), prefix) != 0) return false;
  if (name[prefix] != u'.') return false;
  for (std::size_t i = prefix + 1; i < name.size(); ++i) {
    if (!IsHexDigit(name[i])) return false;
  }
  return true;
}

wstring_t ModuleLoader::MakeShadowCopy(ShadowCopyJob& job) {
  Database& database = job.database;
  if (job.base_folder) {
    job.location = wstring_t(job.base_folder);
    job.location.append(u"/");
    job.location.append(job.source_path);
    Path::ToBackslashes(job.location);
  } else {
    job.location = job.source_path;
  }
  job.shadow_folder = database.ShadowFolder();
  Path::ToBackslashes(job.shadow_folder);
  if (!job.shadow_folder.empty() && job.shadow_folder.back() != u'\\') {
    job.shadow_folder.push_back(u'\\');
  }
  job.file_name = Path::GetFileName(job.source_path);

  HashFromAnyPlace(job);

  oru::ScopedCriticalSection lock(database.ShadowCopyLock());
  CopyState state(job, database.Tracer());
  const wstring_t name = ShadowCopyName(job.file_name, job.digest_text, job.short_name);
  wstring_t target(job.shadow_folder);
  target.append(name);
  // Only a regular file counts as a copy: a folder or a symbolic link under the name is copied
  // over, never followed.
  if (FileSystem::IsDirectory(target) == oru::kResultNoError) {
    if (job.restamp && !job.short_name) (void)CopyFileTimes(target, job.copy_from);
    return target;
  }
  CopyWithRetries(state, target);
  DeleteOlderCopies(state, name);
  return target;
}

wstring_t ModuleLoader::MakeShadowCopyForPath(Database& database, const char16_t* path,
                                              const wstring_t& base_folder,
                                              storage::IDataStorage* storage,
                                              bool search_other_places) {
  ShadowCopyJob job(database);
  job.search_other_places = search_other_places;
  job.source_path = wstring_t(path);
  job.storage = storage;
  job.base_folder = base_folder.empty() ? nullptr : base_folder.c_str();
  job.short_name = true;
  return MakeShadowCopy(job);
}

}  // namespace ulm::detail
