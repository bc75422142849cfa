// primary_files.cpp - the process-wide set of files held read-write.

#include "stand_ins/key_value_storage/primary_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <utility>

#include "oru/result.h"
#include "platform/win32_error.h"

namespace stand_in::key_value_storage {

namespace {

using ClaimedFiles = std::set<std::pair<dev_t, ino_t>>;

ClaimedFiles& Claimed() ORU_REQUIRES(PrimaryFiles::lock) {
  static ClaimedFiles claimed;  // goes with the module; by then every claim has been given back
  return claimed;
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
  auto& claimed = Claimed();
  if (!claimed.insert({st.st_dev, st.st_ino}).second) return oru::kResultSharingViolation;
  claim->device_ = st.st_dev;
  claim->inode_ = st.st_ino;
  claim->held_ = true;
  return oru::kResultNoError;
}

PrimaryClaim::PrimaryClaim(PrimaryClaim&& other) noexcept
    : device_(other.device_), inode_(other.inode_), held_(std::exchange(other.held_, false)) {}

PrimaryClaim& PrimaryClaim::operator=(PrimaryClaim&& other) noexcept {
  if (this != &other) {
    reset();
    device_ = other.device_;
    inode_ = other.inode_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

void PrimaryClaim::reset() noexcept {
  if (!std::exchange(held_, false)) return;
  const platform::MutexLock hold(PrimaryFiles::lock);
  Claimed().erase({device_, inode_});
}

}  // namespace stand_in::key_value_storage
