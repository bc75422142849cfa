// file_stat.cpp - stat results in Windows terms.

#include "platform/file_stat.h"

#include <sys/stat.h>

#include "platform/file_time.h"
#include "platform/win32_error.h"

namespace platform {

// Builds the Windows view of a path from lstat, with a further stat for links, and tells a missing
// file from a missing folder. For a link, lstat supplies the reparse flag, while type, times and
// size are the target's, or the link's own when the target cannot be reached.
bool StatNative(const std::string& native, FileAttributeData* data) {
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return false;
  const bool is_link = S_ISLNK(st.st_mode);
  struct stat target = st;
  if (is_link && ::stat(native.c_str(), &target) != 0) target = st;  // a dangling link
  const bool is_dir = S_ISDIR(target.st_mode);
  uint32_t attributes = is_dir ? kFileAttributeDirectory : kFileAttributeArchive;
  if (is_link) attributes |= kFileAttributeReparsePoint;
  // Read-only means that owner, group and others all lack the write bit: 0444 is, 0644 is not.
  if (!(target.st_mode & 0222)) attributes |= kFileAttributeReadonly;
  data->dwFileAttributes = attributes;
  data->ftCreationTime = FileTimeFromTimespec(target.st_mtim);  // no creation time on Linux
  data->ftLastAccessTime = FileTimeFromTimespec(target.st_atim);
  data->ftLastWriteTime = FileTimeFromTimespec(target.st_mtim);
  const auto size = static_cast<uint64_t>(is_dir ? 0 : target.st_size);
  data->nFileSizeHigh = static_cast<uint32_t>(size >> 32);
  data->nFileSizeLow = static_cast<uint32_t>(size);
  return true;
}

uint32_t MissingPathError(const std::string& native) {
  const auto cut = native.find_last_of('/');
  // Without a parent part, or directly under the root, only the entry itself can be missing.
  if (cut == std::string::npos || cut == 0) return kErrorFileNotFound;
  struct stat st {};
  const std::string parent = native.substr(0, cut);
  if (::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kErrorFileNotFound;
  return kErrorPathNotFound;
}

}  // namespace platform
