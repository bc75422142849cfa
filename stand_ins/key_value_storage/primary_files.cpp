// primary_files.cpp - the process-wide set of files held read-write, and their handle marks.

#include "stand_ins/key_value_storage/primary_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <utility>

#include "oru/result.h"
#include "platform/win32_error.h"

namespace stand_in::key_value_storage {

namespace {

using FileId = std::pair<dev_t, ino_t>;

std::set<FileId>& Claimed() ORU_REQUIRES(PrimaryFiles::lock) {
  static std::set<FileId> claimed;  // goes with the module; by then every claim is given back
  return claimed;
}

// The next handle of every file that was held read-write.
std::map<FileId, RecordHandle>& NextHandles() ORU_REQUIRES(PrimaryFiles::lock) {
  static std::map<FileId, RecordHandle> marks;
  return marks;
}

}  // namespace

constinit platform::Mutex PrimaryFiles::lock;

bool PrimaryFiles::IsClaimedUnlocked(const std::string& native_path) {
  struct stat st;
  if (::stat(native_path.c_str(), &st) != 0) return false;
  return Claimed().count({st.st_dev, st.st_ino}) != 0;
}

oru::ResultCode PrimaryFiles::ClaimUnlocked(const std::string& native_path, PrimaryClaim* claim) {
  struct stat st;
  if (::stat(native_path.c_str(), &st) != 0) {
    return oru::ResultFromWin32Error(platform::Win32ErrorFromErrno(errno));
  }
  const FileId id{st.st_dev, st.st_ino};
  if (!Claimed().insert(id).second) return oru::kResultSharingViolation;
  const auto mark = NextHandles().find(id);
  claim->device_ = st.st_dev;
  claim->inode_ = st.st_ino;
  claim->held_ = true;
  claim->next_handle_ = mark == NextHandles().end() ? 0 : mark->second;
  return oru::kResultNoError;
}

PrimaryClaim::PrimaryClaim(PrimaryClaim&& other) noexcept
    : device_(other.device_),
      inode_(other.inode_),
      held_(std::exchange(other.held_, false)),
      next_handle_(other.next_handle_) {}

PrimaryClaim& PrimaryClaim::operator=(PrimaryClaim&& other) noexcept {
  if (this != &other) {
    reset();
    device_ = other.device_;
    inode_ = other.inode_;
    held_ = std::exchange(other.held_, false);
    next_handle_ = other.next_handle_;
  }
  return *this;
}

void PrimaryClaim::reset(RecordHandle next_handle) noexcept {
  if (!std::exchange(held_, false)) return;
  const platform::MutexLock hold(PrimaryFiles::lock);
  const FileId id{device_, inode_};
  Claimed().erase(id);
  if (next_handle == 0) return;
  try {
    RecordHandle& mark = NextHandles()[id];
    mark = std::max(mark, next_handle);
  } catch (...) {
    // Without memory the mark is lost; the file's own committed mark still holds.
  }
}

}  // namespace stand_in::key_value_storage
