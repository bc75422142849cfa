// find_file.h - folder enumeration shaped like FindFirstFileW / FindNextFileW / FindClose.
//
// The pattern is a folder and a last component with the wildcards "*" and "?", matched
// without case ("*.*" matches every name, as on Windows). The entries of one search are read
// and sorted when the search starts (without case, then ordinally), so results do not depend
// on the order of readdir; "." and ".." come first as on Windows. Symbolic links are reparse
// points. Names that are not valid UTF-8, or longer than a Windows name can be, are skipped.
// Thread safety: any thread; one search handle belongs to one thread at a time.

#pragma once

#include <cstdint>

#include "platform/file.h"

namespace platform {

struct FindData {
  uint32_t dwFileAttributes = 0;
  FileTime ftCreationTime;
  FileTime ftLastAccessTime;
  FileTime ftLastWriteTime;
  uint32_t nFileSizeHigh = 0;
  uint32_t nFileSizeLow = 0;
  char16_t cFileName[260] = {};
};

struct FindState;
using FindHandle = FindState*;
inline const FindHandle kInvalidFindHandle = nullptr;

// The first matching entry, or kInvalidFindHandle with the last error: 2 when nothing matches,
// 3 when the folder does not exist, 8 when memory runs out (nothing of the search is kept).
FindHandle FindFirstFileW(const char16_t* pattern, FindData* data);
// The next entry; false with the last error 18 when there is none.
bool FindNextFileW(FindHandle find, FindData* data);
bool FindClose(FindHandle find);

}  // namespace platform
