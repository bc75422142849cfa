// update_paths.cpp - refusing update file names that would reach outside the update's folders.

#include "ulmgr/src/update_paths.h"

#include "helpers/common/exception.h"
#include "helpers/common/path.h"
#include "oru/trace_stream.h"
#include "platform/file.h"
#include "platform/find_file.h"

namespace ulm::detail {

namespace {

using oru::types::wstring_t;

bool IsSeparator(char16_t c) noexcept {
  return c == u'\\' || c == u'/';
}

bool HasParentSegment(const wstring_t& name) noexcept {
  size_t begin = 0;
  while (begin <= name.size()) {
    size_t end = begin;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (end - begin == 2 && name[begin] == u'.' && name[begin + 1] == u'.') return true;
    begin = end + 1;
  }
  return false;
}

// "C:" alone names the current folder of another drive: as foreign as "C:\".
bool HasDrive(const wstring_t& name) noexcept {
  return name.size() >= 2 && name[1] == u':';
}

}  // namespace

oru::ResultCode CheckUpdateFileName(const wstring_t& name) noexcept {
  if (HasParentSegment(name) || HasDrive(name) || tarvik::helpers::Path::IsAbsolute(name))
    return oru::kResultInvalidPathName;
  return oru::kResultNoError;
}

oru::ResultCode CheckUpdateFileEntry(const wstring_t& folder, const wstring_t& name) {
  if (folder.empty()) return oru::kResultNoError;
  // The updated names are matched to configured files without case, so every entry that
  // equals the name without case is looked at, not only the one spelt the same.
  const wstring_t pattern = tarvik::helpers::Path::Combine(folder, name);
  platform::FindData found;
  const platform::FindHandle find = platform::FindFirstFileW(pattern.c_str(), &found);
  if (find == platform::kInvalidFindHandle) return oru::kResultNoError;
  oru::ResultCode code = oru::kResultNoError;
  do {
    if (found.dwFileAttributes & platform::kFileAttributeReparsePoint) {
      code = oru::kResultAccessDenied;
      break;
    }
  } while (platform::FindNextFileW(find, &found));
  (void)platform::FindClose(find);
  return code;
}

void CheckUpdateFiles(const oru::types::vector_t<wstring_t>& names, const wstring_t& folder,
                      oru::ITracer* tracer) {
  for (const wstring_t& name : names) {
    oru::ResultCode code = CheckUpdateFileName(name);
    const char* reason = "not a plain file name";
    if (oru::Succeeded(code)) {
      code = CheckUpdateFileEntry(folder, name);
      reason = "a symbolic link";
    }
    if (oru::Succeeded(code)) continue;
    oru::Trace(tracer, oru::kTraceError, "Update file refused, ", reason, ": ", name);
    ORU_THROW(tarvik::helpers::NamedObjectError(u"Update file refused", name, code));
  }
}

}  // namespace ulm::detail
