// file.cpp - the Windows file calls over POSIX.

#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/fault_injection.h"
#include "platform/file_stat.h"
#include "platform/file_time.h"
#include "platform/module_loader.h"
#include "platform/native_path.h"
#include "platform/win32_error.h"

namespace platform {

namespace {

// Carries out Windows-style file calls with POSIX calls, on a descriptor or on a translated path.
// A Handle is the descriptor number itself, with no table behind it. Path calls translate the name
// first, then apply the refusals that Linux would not make, then do the work. A failed system call
// must be turned into the last error before another call can overwrite errno, whereas an injected
// failure has already set the last error, so the caller just returns.
int Fd(Handle file) {
  return static_cast<int>(file);
}

bool Native(const char16_t* path, std::string* native) {
  const uint32_t error = ToNativePath(path, native);
  if (error != kErrorSuccess) {
    SetLastError(error);
    return false;
  }
  return true;
}

bool Fail() {
  SetLastErrorFromErrno();
  return false;
}

// Fail() for a call on a path.
bool FailOn(const std::string& native, bool existing_file_create = false) {
  if (errno == ENOENT) {
    SetLastError(MissingPathError(native));
    return false;
  }
  SetLastErrorFromErrno(errno, existing_file_create);
  return false;
}

// A valid handle that lacks the access gives EBADF on Linux but access-denied on Windows.
bool FailIo(Handle file) {
  // F_GETFL works on any open descriptor, so EBADF from the transfer then means the wrong access
  // mode. On a closed one fcntl fails with EBADF itself, and Fail() still reports the right error.
  if (errno == EBADF && ::fcntl(Fd(file), F_GETFL) != -1) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  return Fail();
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool Exists(const std::string& native) {
  struct stat st {};
  return ::lstat(native.c_str(), &st) == 0;
}

// Windows keeps a loaded module's file: it can be neither deleted nor replaced, so a copy of a
// module in use is never overwritten. True (with the sharing violation) for such a file.
bool RefuseLoaded(const std::string& native) {
  if (!IsNativeFileLoaded(native.c_str())) return false;
  SetLastError(kErrorSharingViolation);
  return true;
}

// Copies every byte; 0 or the Win32 error of the read or write that failed (an injected one
// included).
uint32_t CopyBytes(int from, int to) {
  char buffer[64 * 1024];
  for (;;) {
    // The injector is asked once per round, not per byte: a 100 KB file read in full chunks asks
    // for three reads (64 KB, 36 KB, the empty one at the end) and two writes.
    if (ShouldFail(FileOperation::kRead)) return GetLastError();
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return kErrorSuccess;
    if (got < 0) {
      if (errno == EINTR) continue;
      return Win32ErrorFromErrno(errno);
    }
    if (ShouldFail(FileOperation::kWrite)) return GetLastError();
    // write may take only part of the chunk; the rest is offered again from where it stopped.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return Win32ErrorFromErrno(errno);
      }
      done += put;
    }
  }
}

}  // namespace

Handle CreateFileW(const char16_t* path, uint32_t desired_access, uint32_t /*share_mode*/,
                   uint32_t creation_disposition, uint32_t flags_and_attributes) {
  std::string native;
  if (!Native(path, &native)) return kInvalidHandleValue;
  // Asked after the translation, so a path that cannot be translated keeps its own error and uses
  // up no planned failure.
  if (ShouldFail(FileOperation::kOpen)) return kInvalidHandleValue;

  const bool read = desired_access & kGenericRead;
  const bool write = desired_access & kGenericWrite;
  // Without either generic bit the file is opened for reading. O_CLOEXEC keeps the descriptor out
  // of programs started by exec.
  int flags = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
  bool create_refused_if_exists = false;
  switch (creation_disposition) {
    case kCreateNew:
      // O_EXCL makes the existence test and the creation one step, so two creators cannot both
      // succeed.
      flags |= O_CREAT | O_EXCL;
      create_refused_if_exists = true;
      break;
    case kCreateAlways:
      flags |= O_CREAT | O_TRUNC;
      break;
    case kOpenAlways:
      flags |= O_CREAT;
      break;
    case kTruncateExisting:
      if (!write) {
        SetLastError(kErrorInvalidParameter);
        return kInvalidHandleValue;
      }
      flags |= O_TRUNC;
      break;
    case kOpenExisting:
      break;
    default:
      SetLastError(kErrorInvalidParameter);
      return kInvalidHandleValue;
  }
  // The mode counts only when the file is created, and the umask still takes bits away. 0444 does
  // not stop this handle from writing, as the mode is checked at later opens.
  const mode_t mode = (flags_and_attributes & kFileAttributeReadonly) ? 0444 : 0666;
  int fd;
  do {
    fd = ::open(native.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    FailOn(native, create_refused_if_exists);
    return kInvalidHandleValue;
  }
  // Windows opens no folder as a file.
  struct stat st {};
  // Linux opens a folder for reading without complaint, so the type is checked afterwards, on the
  // descriptor rather than on the path, which could by then name something else.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(kErrorAccessDenied);
    return kInvalidHandleValue;
  }
  SetLastError(kErrorSuccess);
  return fd;
}

bool ReadFile(Handle file, void* buffer, uint32_t to_read, uint32_t* read) {
  // Zero is stored before anything can fail, and the count only at the end: after an error *read
  // is 0 even if earlier rounds moved bytes and the file position.
  if (read) *read = 0;
  if (ShouldFail(FileOperation::kRead)) return false;
  auto* out = static_cast<char*>(buffer);
  uint32_t done = 0;
  // One read may return less than was asked, so the loop goes on until the buffer is full or the
  // file ends. The end of the file is a success with a smaller count.
  while (done < to_read) {
    const ssize_t got = ::read(Fd(file), out + done, to_read - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return FailIo(file);
    }
    done += static_cast<uint32_t>(got);
  }
  if (read) *read = done;
  return true;
}

// Success means that all to_write bytes were taken. After a failure *written is 0, though part of
// the data may already be in the file.
bool WriteFile(Handle file, const void* buffer, uint32_t to_write, uint32_t* written) {
  if (written) *written = 0;
  if (ShouldFail(FileOperation::kWrite)) return false;
  const auto* in = static_cast<const char*>(buffer);
  uint32_t done = 0;
  while (done < to_write) {
    const ssize_t put = ::write(Fd(file), in + done, to_write - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return FailIo(file);
    }
    done += static_cast<uint32_t>(put);
  }
  if (written) *written = done;
  return true;
}

uint32_t SetFilePointer(Handle file, int32_t distance_low, int32_t* distance_high,
                        uint32_t move_method) {
  int whence;
  switch (move_method) {
    case kFileBegin:
      whence = SEEK_SET;
      break;
    case kFileCurrent:
      whence = SEEK_CUR;
      break;
    case kFileEnd:
      whence = SEEK_END;
      break;
    default:
      SetLastError(kErrorInvalidParameter);
      return kInvalidSetFilePointer;
  }
  int64_t distance = distance_low;
  if (distance_high) {
    // The low half has to go in unsigned: high 0 with low -1 means 4294967295, and sign extension
    // would overwrite the high half with ones. High -1 with low -1 still gives -1.
    distance =
        static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distance_high)) << 32) |
                             static_cast<uint32_t>(distance_low));
  }
  const off_t at = ::lseek(Fd(file), distance, whence);
  if (at < 0) {
    // With a valid origin, Linux refuses a negative position with EINVAL; Windows names it.
    if (errno == EINVAL) {
      SetLastError(kErrorNegativeSeek);
    } else {
      SetLastErrorFromErrno();
    }
    return kInvalidSetFilePointer;
  }
  if (distance_high) *distance_high = static_cast<int32_t>(static_cast<uint64_t>(at) >> 32);
  SetLastError(kErrorSuccess);
  return static_cast<uint32_t>(at);
}

uint32_t GetFileSize(Handle file, uint32_t* size_high) {
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) {
    SetLastErrorFromErrno();
    return kInvalidSetFilePointer;
  }
  // The size is split into two 32-bit words: 5368709120 bytes (5 GiB) give high 1 and low
  // 1073741824.
  const auto size = static_cast<uint64_t>(st.st_size);
  if (size_high) *size_high = static_cast<uint32_t>(size >> 32);
  SetLastError(kErrorSuccess);
  return static_cast<uint32_t>(size);
}

bool SetEndOfFile(Handle file) {
  // Seeking by 0 from the current position only reads it. ftruncate then cuts the file there, or
  // extends it with zeros, and leaves the position alone.
  const off_t at = ::lseek(Fd(file), 0, SEEK_CUR);
  if (at < 0 || ::ftruncate(Fd(file), at) != 0) return Fail();
  return true;
}

bool FlushFileBuffers(Handle file) {
  if (ShouldFail(FileOperation::kFlush)) return false;
  if (::fsync(Fd(file)) != 0) return Fail();
  return true;
}

bool CloseHandle(Handle file) {
  // Linux frees the descriptor even when close reports an error, so a failed close must not be
  // repeated: the number may already belong to another file.
  if (file == kInvalidHandleValue || ::close(Fd(file)) != 0) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  return true;
}

bool SetFileTime(Handle file, const FileTime* /*creation*/, const FileTime* last_access,
                 const FileTime* last_write) {
  timespec times[2];
  // UTIME_OMIT makes futimens leave that time unchanged and ignore its tv_sec, which is why tv_sec
  // needs no value here.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  if (last_access) times[0] = TimespecFromFileTime(*last_access);
  if (last_write) times[1] = TimespecFromFileTime(*last_write);
  if (::futimens(Fd(file), times) != 0) return Fail();
  return true;
}

uint32_t GetFileAttributesW(const char16_t* path) {
  FileAttributeData data;
  if (!GetFileAttributesExW(path, &data)) return kInvalidFileAttributes;
  return data.dwFileAttributes;
}

bool GetFileAttributesExW(const char16_t* path, FileAttributeData* data) {
  std::string native;
  if (!Native(path, &native)) return false;
  // FailOn reads the errno that StatNative left, so no other call may come between them.
  if (!StatNative(native, data)) return FailOn(native);
  return true;
}

bool DeleteFileW(const char16_t* path) {
  std::string native;
  if (!Native(path, &native)) return false;
  if (ShouldFail(FileOperation::kDelete)) return false;
  struct stat st {};
  // As lstat looks at the entry itself, a symbolic link to a folder passes this test and the link
  // alone is removed.
  if (::lstat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(kErrorAccessDenied);
    return false;
  }
  if (RefuseLoaded(native)) return false;
  if (::unlink(native.c_str()) != 0) return FailOn(native);
  return true;
}

bool MoveFileExW(const char16_t* from, const char16_t* to, uint32_t flags) {
  std::string native_from, native_to;
  if (!Native(from, &native_from) || !Native(to, &native_to)) return false;
  if (ShouldFail(FileOperation::kRename)) return false;
  // rename replaces an existing target silently, so the refusal has to come from here.
  if (!(flags & kMoveFileReplaceExisting) && Exists(native_to)) {
    SetLastError(kErrorAlreadyExists);
    return false;
  }
  if (RefuseLoaded(native_to)) return false;
  if (::rename(native_from.c_str(), native_to.c_str()) != 0) {
    // ENOENT can mean a missing source or a missing target folder. The path at fault is passed on,
    // because FailOn examines its parent: with the source present and the target's folder absent,
    // the result is path-not-found.
    return FailOn(errno == ENOENT && !Exists(native_from) ? native_from : native_to);
  }
  return true;
}

bool CopyFileW(const char16_t* from, const char16_t* to, bool fail_if_exists) {
  std::string native_from, native_to;
  if (!Native(from, &native_from) || !Native(to, &native_to)) return false;
  // The tests short-circuit: when the copy itself is made to fail, the open is not asked and its
  // countdown stays as it was.
  if (ShouldFail(FileOperation::kCopy) || ShouldFail(FileOperation::kOpen)) return false;
  const int source = ::open(native_from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return FailOn(native_from);
  struct stat st {};
  if (::fstat(source, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(source);
    SetLastError(kErrorAccessDenied);
    return false;
  }
  if (fail_if_exists && Exists(native_to)) {
    ::close(source);
    SetLastError(kErrorFileExists);
    return false;
  }
  if (RefuseLoaded(native_to) || ShouldFail(FileOperation::kOpen)) {
    ::close(source);
    return false;
  }
  // Staying in the target's folder keeps the rename on one file system, where it replaces the
  // target in one step. mkstemp writes the unique name over the X's in place.
  std::string temp = native_to + ".copy-XXXXXX";
  const int target = ::mkstemp(temp.data());
  if (target < 0) {
    // Saved first, as close may change errno. ENOENT here can be mapped directly: the file was to
    // be created, so it is the folder that is missing.
    const int error = errno;
    ::close(source);
    SetLastError(error == ENOENT ? kErrorPathNotFound : Win32ErrorFromErrno(error));
    return false;
  }
  uint32_t error = CopyBytes(source, target);  // the Win32 error of the first step that failed
  // Keeps the first error. An errno of 0 becomes EIO, so that a failed step cannot pass for a
  // success.
  const auto step = [&error](bool ok) {
    if (!ok && error == kErrorSuccess) error = Win32ErrorFromErrno(errno ? errno : EIO);
  };
  // False means either no injection or an earlier error, so the callers test error as well before
  // they do the real step.
  const auto injected = [&error](FileOperation op) {
    if (error != kErrorSuccess || !ShouldFail(op)) return false;
    error = GetLastError();
    return true;
  };
  const timespec times[2] = {st.st_atim, st.st_mtim};
  // mkstemp creates the file for its owner only; the source's permission bits replace that.
  if (error == kErrorSuccess) step(::fchmod(target, st.st_mode & 07777) == 0);
  // Has to follow the last write, which would set the modification time anew.
  if (error == kErrorSuccess) step(::futimens(target, times) == 0);
  // The data goes to the device before the rename, so that the target's name does not come to
  // stand for unwritten contents.
  if (!injected(FileOperation::kFlush) && error == kErrorSuccess) step(::fsync(target) == 0);
  ::close(source);
  // The close runs even after an error, since the argument is evaluated first. It comes before the
  // rename because it can still report a failed write.
  step(::close(target) == 0);
  if (!injected(FileOperation::kRename) && error == kErrorSuccess) {
    step(::rename(temp.c_str(), native_to.c_str()) == 0);
  }
  // The rename is the last step, so on any error the old target is untouched and only the
  // temporary file has to go.
  if (error != kErrorSuccess) {
    ::unlink(temp.c_str());
    SetLastError(error);
    return false;
  }
  return true;
}

bool CreateDirectoryW(const char16_t* path) {
  std::string native;
  if (!Native(path, &native)) return false;
  if (::mkdir(native.c_str(), 0777) != 0) return FailOn(native);
  return true;
}

bool RemoveDirectoryW(const char16_t* path) {
  std::string native;
  if (!Native(path, &native)) return false;
  // rmdir removes only an empty folder; contents make it fail.
  if (::rmdir(native.c_str()) != 0) return FailOn(native);
  return true;
}

}  // namespace platform
