// primary_files.h - the files of this process that are open read-write, so that a second
// read-write open of the same file is refused as a sharing violation; and, for every file that
// was open read-write, the next record handle that it would give.
//
// A file is known by its device and inode, so two spellings of one path (or a link to it) are
// one file. Opening and claiming happen under one process-wide lock (PrimaryFiles::lock), held
// by the opener from its check to its claim; a claim is given back by its destructor or reset.
// A rollback undoes the file's own record of the handles it gave, but a node or cache of this
// process may still hold one of them: the claim keeps the next handle beyond the file's life, so
// that a reopened file goes on above it (after a crash no holder survives, and the file's
// committed mark is enough). The marks last as long as the module stays loaded, which is at least
// as long as any of its databases lives.
// Thread safety: any thread; PrimaryFiles::lock guards the claimed files and their marks.

#pragma once

#include <sys/types.h>

#include <string>

#include "oru/result_code.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "stand_ins/key_value_storage/record_store.h"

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
  // while the lock is held (its destructor takes it). The claim carries the next handle that
  // the file gave while it was claimed before (0 when it never was).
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

  // Gives the file back; next_handle (when not 0) is what the file would give next.
  void reset(RecordHandle next_handle = 0) noexcept;
  explicit operator bool() const noexcept { return held_; }
  RecordHandle next_handle() const noexcept { return next_handle_; }

 private:
  friend class PrimaryFiles;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool held_ = false;
  RecordHandle next_handle_ = 0;
};

}  // namespace stand_in::key_value_storage
