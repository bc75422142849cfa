// find_file.cpp - folder enumeration over opendir/readdir with sorted results.

#include "platform/find_file.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/case_mapping.h"
#include "platform/file_stat.h"
#include "platform/native_path.h"
#include "platform/win32_error.h"

namespace platform {

// Reads a folder once per search, keeps the matching entries sorted in a heap-allocated state and
// gives its pointer out as the handle. FindFirstFileW has Search build the state and returns the
// first entry; FindNextFileW only moves next through the kept list, so later changes in the folder
// do not show. Each handle given out must go to FindClose exactly once, as that deletes the state.
struct FindState {
  std::vector<FindData> entries;
  std::size_t next = 0;
};

namespace {

// "*" any run, "?" any one unit; compared without case.
bool Matches(const char16_t* pattern, const char16_t* name) {
  const char16_t* star = nullptr;
  const char16_t* resume = nullptr;
  while (*name) {
    if (*pattern == u'*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == u'?' || (*pattern && ToUpper(*pattern) == ToUpper(*name))) {
      ++pattern;
      ++name;
    } else if (star) {
      // On a mismatch the last star takes one more unit and matching restarts behind it. "*ab" on
      // "aab": the star first takes nothing, "b" fails against the second "a", then the star takes
      // the first "a" and "ab" fits.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == u'*') ++pattern;
  // Trailing stars may stand for nothing, so "a*" matches "a"; a "?" left over needs a unit, so
  // "a?" does not.
  return *pattern == 0;
}

std::size_t Length(const char16_t* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// "." and ".." (rank 0 and 1) come before every name, as on Windows; other names rank 2.
int DotRank(const FindData& entry) {
  const char16_t* name = entry.cFileName;
  if (name[0] == u'.' && name[1] == 0) return 0;
  if (name[0] == u'.' && name[1] == u'.' && name[2] == 0) return 1;
  return 2;
}

bool EntryBefore(const FindData& a, const FindData& b) {
  const int ra = DotRank(a), rb = DotRank(b);
  if (ra != rb) return ra < rb;
  const std::size_t na = Length(a.cFileName), nb = Length(b.cFileName);
  const int c = CompareNoCase(a.cFileName, na, b.cFileName, nb);
  if (c != 0) return c < 0;
  // Linux allows "A" and "a" in one folder. The ordinal comparison gives such names a fixed order,
  // "A" first.
  return std::u16string_view(a.cFileName, na) < std::u16string_view(b.cFileName, nb);
}

bool MakeEntry(const std::string& folder, const std::string& name, FindData* entry) {
  std::u16string wide;
  // One unit is kept for the NUL, so at most 259 of the 260 can be used.
  if (!FileNameToWide(name, &wide) || wide.size() >= std::size(entry->cFileName)) return false;
  FileAttributeData attributes;
  // Also fails for an entry deleted since readdir returned it; Search then skips that entry
  // instead of ending.
  if (!StatNative(folder + "/" + name, &attributes)) return false;
  entry->dwFileAttributes = attributes.dwFileAttributes;
  entry->ftCreationTime = attributes.ftCreationTime;
  entry->ftLastAccessTime = attributes.ftLastAccessTime;
  entry->ftLastWriteTime = attributes.ftLastWriteTime;
  entry->nFileSizeHigh = attributes.nFileSizeHigh;
  entry->nFileSizeLow = attributes.nFileSizeLow;
  std::copy(wide.begin(), wide.end(), entry->cFileName);
  entry->cFileName[wide.size()] = 0;
  return true;
}

// Lets unique_ptr close the folder on every way out of Search, an exception included; it is not
// called for null.
struct DirCloser {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

// The sorted entries of the folder that match, or null with the last error.
std::unique_ptr<FindState> Search(const char16_t* pattern) {
  const std::u16string whole(pattern);
  const auto cut = whole.find_last_of(u"\\/");
  // "logs\*.txt" splits into "logs" and "*.txt"; a bare "*.txt" searches the current folder. A
  // pattern ending in a separator leaves an empty name, which is refused below.
  std::u16string folder = cut == std::u16string::npos ? u"." : whole.substr(0, cut);
  // With the only separator in front, the part before it is empty, though the root is meant.
  if (cut == 0) folder = u"/";
  std::u16string name_pattern = cut == std::u16string::npos ? whole : whole.substr(cut + 1);
  // Taken literally, "*.*" would demand a dot and miss a name such as "README".
  if (name_pattern == u"*.*") name_pattern = u"*";
  if (name_pattern.empty()) {
    SetLastError(kErrorFileNotFound);
    return nullptr;
  }

  std::string native;
  const uint32_t error = ToNativePath(folder.c_str(), &native);
  if (error != kErrorSuccess) {
    SetLastError(error);
    return nullptr;
  }
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(native.c_str()));
  if (!dir) {
    // A missing folder is a missing path, not a missing file.
    SetLastError(errno == ENOENT ? kErrorPathNotFound : Win32ErrorFromErrno(errno));
    return nullptr;
  }
  auto state = std::make_unique<FindState>();
  while (const dirent* d = ::readdir(dir.get())) {
    FindData entry;
    if (!MakeEntry(native, d->d_name, &entry)) continue;
    if (Matches(name_pattern.c_str(), entry.cFileName)) state->entries.push_back(entry);
  }
  if (state->entries.empty()) {
    SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  std::sort(state->entries.begin(), state->entries.end(), EntryBefore);
  return state;
}

}  // namespace

FindHandle FindFirstFileW(const char16_t* pattern, FindData* data) {
  if (!pattern || !*pattern) {
    SetLastError(kErrorFileNotFound);
    return kInvalidFindHandle;
  }
  std::unique_ptr<FindState> state;
  try {
    state = Search(pattern);
  } catch (const std::bad_alloc&) {
    // Whatever the search had built is gone with it, the folder closed.
    SetLastError(kErrorNotEnoughMemory);
    return kInvalidFindHandle;
  }
  // Search returns no empty list, so a first entry exists from here on.
  if (!state) return kInvalidFindHandle;
  *data = state->entries[state->next++];
  SetLastError(kErrorSuccess);
  // Ownership passes to the caller with the handle.
  return state.release();
}

bool FindNextFileW(FindHandle find, FindData* data) {
  if (find == kInvalidFindHandle) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  // next stays at the end, so repeated calls keep giving the same error.
  if (find->next >= find->entries.size()) {
    SetLastError(kErrorNoMoreFiles);
    return false;
  }
  *data = find->entries[find->next++];
  return true;
}

bool FindClose(FindHandle find) {
  if (find == kInvalidFindHandle) {
    SetLastError(kErrorInvalidHandle);
    return false;
  }
  delete find;
  return true;
}

}  // namespace platform
