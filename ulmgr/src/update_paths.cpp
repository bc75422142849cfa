// update_paths.cpp - refusing update file names that would reach outside the update's folders.

#include "ulmgr/src/update_paths.h"

#include "helpers/common/exception.h"
#include "helpers/common/path.h"
#include "oru/trace_stream.h"
#include "platform/file.h"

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
  const wstring_t path = tarvik::helpers::Path::Combine(folder, name);
  const uint32_t attributes = platform::GetFileAttributesW(path.c_str());
  if (attributes == platform::kInvalidFileAttributes) return oru::kResultNoError;
  if (attributes & platform::kFileAttributeReparsePoint) return oru::kResultAccessDenied;
  return oru::kResultNoError;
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
