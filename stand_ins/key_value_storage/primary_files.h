// primary_files.h - the files of this process that are open read-write, so that a second
// read-write open of the same file is refused as a sharing violation.
//
// A file is known by its device and inode, so two spellings of one path (or a link to it) are
// one file. Opening and claiming happen under one process-wide lock (PrimaryFiles::lock), held
// by the opener from its check to its claim; a claim is given back by its destructor.
// Thread safety: any thread; PrimaryFiles::lock guards the set of claimed files.

#pragma once

#include <sys/types.h>

#include <string>

#include "oru/result_code.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace stand_in::key_value_storage {

class PrimaryClaim;

class PrimaryFiles {
 public:
  // The lock that an opener holds from IsClaimedUnlocked to ClaimUnlocked (constant-initialised,
  // so it is there before any static constructor runs).
  static platform::Mutex lock;
  // Whether an existing file at the native path is held read-write; lock must be held.
  static bool IsClaimedUnlocked(const std::string& native_path) ORU_REQUIRES(lock);
  // Claims the file now present at the path into an empty claim; lock must be held. Fails with
  // the mapped platform error when the file cannot be looked at. A claim must not be destroyed
  // while the lock is held (its destructor takes it).
  [[nodiscard]] static oru::ResultCode ClaimUnlocked(const std::string& native_path,
                                                     PrimaryClaim* claim) ORU_REQUIRES(lock);
};

// One file held read-write; movable, given back when destroyed or reset.
class PrimaryClaim {
 public:
  PrimaryClaim() = default;
  PrimaryClaim(PrimaryClaim&& other) noexcept;
  PrimaryClaim& operator=(PrimaryClaim&& other) noexcept;
  ~PrimaryClaim() { reset(); }

  void reset() noexcept;
  explicit operator bool() const noexcept { return held_; }

 private:
  friend class PrimaryFiles;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool held_ = false;
};

}  // namespace stand_in::key_value_storage
