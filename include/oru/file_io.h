// file_io.h - oru::detail::FileIO, a byte stream over a file, and the small file utilities
// beside it: FileFinder (folder enumeration) and FileHandle::Close.
//
// Every operation is one platform call on the handle; a failing call gives the mapped Win32
// error (ResultFromWin32Error). Nothing here throws or traces. The stream is created closed,
// opened once, and closes its handle with its last Release.
//
// Open words (FileIO::Open): the attribute word and the access-and-share word carry the bits
// below; other bits are ignored. Dispositions: 1 create always, 2 create new, 3 open always,
// 5 truncate existing, anything else open existing.
//
// Thread safety: a stream or finder belongs to one thread at a time.

#pragma once

#include <cstdint>

#include "oru/iio.h"
#include "oru/interface_list.h"
#include "oru/object.h"
#include "oru/service_strategy.h"
#include "oru/types/basic_string.h"
#include "platform/file.h"
#include "platform/find_file.h"

namespace oru {

enum FileAttributeBits : uint32_t {
  kFileReadonly = 0x1,
  kFileArchive = 0x2,
  kFileHidden = 0x4,
  kFileSystem = 0x8,
  kFileNoBuffering = 0x10000,
  kFileRandomAccess = 0x20000,
  kFileSequentialScan = 0x40000,
};

enum FileAccessBits : uint32_t {
  kFileRead = 0x1,
  kFileWrite = 0x2,
  kFileExecute = 0x4,
  kFileShareRead = 0x10000,
  kFileShareWrite = 0x20000,
  kFileShareDelete = 0x40000,
};

enum FileDisposition : uint32_t {
  kFileCreateAlways = 1,
  kFileCreateNew = 2,
  kFileOpenAlways = 3,
  kFileOpenExisting = 4,
  kFileTruncateExisting = 5,
};

namespace detail {

class FileIO : public IIO, public ObjectRootEx<NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IIO>;
  using Self = Object<FileIO, SimpleObjectFactory>;

  FileIO() = default;
  ~FileIO();

  // A new stream with no file open; 0x80000041 when there is no memory.
  [[nodiscard]] static ResultCode Create(Self** out) noexcept;
  // One CreateFileW with the words mapped; the handle is stored in *handle whatever the outcome.
  [[nodiscard]] static ResultCode Open(uint32_t attributes, uint32_t access_share,
                                       platform::Handle* handle, const types::wstring_t& path,
                                       uint32_t disposition) noexcept;

  platform::Handle* handle() noexcept { return &handle_; }

  ResultCode Read(void* buffer, uint32_t size, uint32_t* read) override;
  ResultCode Write(const void* buffer, uint32_t size, uint32_t* written) override;
  ResultCode Seek(uint32_t origin, int64_t offset, uint64_t* position) override;
  ResultCode Tell(uint64_t* position) override;
  ResultCode GetSize(uint64_t* size) override;
  ResultCode SetSize(uint64_t size) override;
  ResultCode Flush() override;

 private:
  platform::Handle handle_ = platform::kInvalidHandleValue;
};

}  // namespace detail

// Opens an existing file for reading (shared read) as a stream in *out; on failure *out is left
// alone and the open's code returned.
[[nodiscard]] ResultCode OpenFileIO(const types::wstring_t& path, IIO** out) noexcept;

// Enumerates a folder: FindFirst, then IsFile/GetFileName per entry, Next until it answers 1,
// then Close (on every path).
class FileFinder {
 public:
  FileFinder() = default;
  ~FileFinder() { Close(); }
  FileFinder(const FileFinder&) = delete;
  FileFinder& operator=(const FileFinder&) = delete;

  // Searches SearchPattern(folder); 0 with the first entry current.
  [[nodiscard]] ResultCode FindFirst(const types::wstring_t& folder) noexcept;
  // folder + "*" when it ends with "\", else folder + "\*" (a trailing "/" does not count).
  static types::wstring_t SearchPattern(const types::wstring_t& folder);
  // 0 with the next entry current; 1 when there is none; another failure code.
  [[nodiscard]] ResultCode Next() noexcept;
  // Neither a folder nor a reparse point.
  bool IsFile() const noexcept;
  // The current entry's name, on the process heap.
  types::wstring_t GetFileName() const;
  void Close() noexcept;

 private:
  platform::FindHandle handle_ = platform::kInvalidFindHandle;
  platform::FindData data_;
};

struct FileHandle {
  // Closes a raw handle unless it is invalid; a failing close is ignored.
  static void Close(platform::Handle handle) noexcept;
};

}  // namespace oru
