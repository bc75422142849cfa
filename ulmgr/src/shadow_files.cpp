// shadow_files.cpp - the two file operations of a shadow copy besides the platform's copy: a
// stream written out to a file, and a copy's file times set from its source.

#include "oru/exception.h"
#include "oru/result.h"
#include "platform/file.h"
#include "platform/thread.h"
#include "platform/win32_error.h"
#include "ulmgr/src/module_loader.h"

namespace ulm::detail {

namespace {

using oru::types::wstring_t;

constexpr uint32_t kStreamChunk = 16 * 1024;

oru::ResultCode LastFailure() noexcept {
  const oru::ResultCode code = oru::ResultFromWin32Error(platform::GetLastError());
  return oru::Failed(code) ? code : oru::kResultUnexpected;
}

// Beside the target and of this process and thread alone, so that no other writer meets it;
// never the name of a copy (see IsCopyOf).
wstring_t TemporaryName(const wstring_t& target) {
  wstring_t temporary(target);
  temporary.append(u".partial-");
  oru::detail::AppendDecimal(temporary, platform::GetCurrentProcessId());
  temporary.push_back(u'-');
  oru::detail::AppendDecimal(temporary, platform::GetCurrentThreadId());
  return temporary;
}

// Every byte of the stream from its beginning into the file; 0 or the first failure's code.
oru::ResultCode CopyStream(oru::IIO* stream, platform::Handle file) {
  uint8_t buffer[kStreamChunk];
  oru::ResultCode code = stream->Seek(oru::kSeekBegin, 0, nullptr);
  if (oru::Failed(code)) return code;
  for (;;) {
    uint32_t read = 0;
    code = stream->Read(buffer, sizeof buffer, &read);
    if (oru::Failed(code)) return code;
    if (read == 0) return oru::kResultNoError;
    uint32_t written = 0;
    if (!platform::WriteFile(file, buffer, read, &written)) return LastFailure();
    if (written < read) return oru::kResultUnexpected;
  }
}

}  // namespace

oru::ResultCode ModuleLoader::WriteStreamToFile(const wstring_t& target, oru::IIO* stream) {
  // The target is replaced only by a complete, flushed file: it never holds part of a copy, and
  // a copy that is loaded is refused by the rename instead of being overwritten.
  const wstring_t temporary = TemporaryName(target);
  platform::ScopedHandle file(platform::CreateFileW(temporary.c_str(), platform::kGenericWrite, 0,
                                                    platform::kCreateAlways,
                                                    platform::kFileFlagSequentialScan));
  if (!file.valid()) return LastFailure();
  oru::ResultCode result = CopyStream(stream, file.get());
  if (oru::Succeeded(result) && !platform::FlushFileBuffers(file.get())) result = LastFailure();
  if (!file.Close() && oru::Succeeded(result)) result = LastFailure();
  if (oru::Succeeded(result) && !platform::MoveFileExW(temporary.c_str(), target.c_str(),
                                                       platform::kMoveFileReplaceExisting)) {
    result = LastFailure();
  }
  if (oru::Failed(result)) (void)platform::DeleteFileW(temporary.c_str());
  return result;
}

bool ModuleLoader::CopyFileTimes(const wstring_t& target, const wstring_t& source) {
  platform::FileAttributeData times;
  if (!platform::GetFileAttributesExW(source.c_str(), &times)) return false;
  const platform::ScopedHandle file(platform::CreateFileW(target.c_str(), platform::kGenericWrite,
                                                          0, platform::kOpenExisting,
                                                          platform::kFileAttributeNormal));
  if (!file.valid()) return false;
  return platform::SetFileTime(file.get(), &times.ftCreationTime, &times.ftLastAccessTime,
                               &times.ftLastWriteTime);
}

}  // namespace ulm::detail
