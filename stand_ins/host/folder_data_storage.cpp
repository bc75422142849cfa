// folder_data_storage.cpp - the data storage over a real folder: its files opened through the
// platform file layer and listed recursively.

#include <string_view>

#include "oru/file_io.h"
#include "oru/result.h"
#include "platform/find_file.h"
#include "platform/win32_error.h"
#include "stand_ins/host/data_storage.h"

namespace stand_in::host {

namespace {

using oru::ResultCode;

bool IsSeparator(char16_t c) {
  return c == u'\\' || c == u'/';
}

// A path relative to the storage that stays inside it: not rooted, no drive, no "..".
bool StaysInside(std::u16string_view path) {
  if (!path.empty() && IsSeparator(path[0])) return false;
  // Refuses a drive prefix such as "c:", with or without a separator after it.
  if (path.size() >= 2 && path[1] == u':') return false;
  std::size_t start = 0;
  // Checks one component per round. For "a\..\b" the first round sees "a" and sets start to 2, the
  // second sees ".." and refuses. Whole components are compared, so a name like "a..b" passes. An
  // empty path gives one empty component and is accepted, which ListBelow needs for the whole
  // storage.
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (path.substr(start, end - start) == u"..") return false;
    start = end + 1;
  }
  return true;
}

// An empty relative path gives the root itself, without a trailing separator, so that ListFolder
// can append its own.
oru::types::wstring_t Below(const std::u16string& root, const std::u16string& relative) {
  oru::types::wstring_t path(root.data(), root.size());
  if (!relative.empty()) {
    path.append(u"\\");
    path.append(oru::types::wstring_t(relative.data(), relative.size()));
  }
  return path;
}

// Appends the files below the folder, named from the storage's root ("prefix" + name). Symbolic
// links are neither listed nor followed.
ResultCode ListFolder(const oru::types::wstring_t& folder, const std::u16string& prefix,
                      oru::types::vector_t<storage::DataStorageEntry>& out) {
  platform::FindData found;
  oru::types::wstring_t pattern(folder);
  pattern.append(u"\\*");
  const platform::FindHandle search = platform::FindFirstFileW(pattern.c_str(), &found);
  // Nothing was opened in this case, so there is no handle to close; the error is read at once,
  // before another call can replace it.
  if (search == platform::kInvalidFindHandle) {
    return oru::ResultFromWin32Error(platform::GetLastError());
  }
  ResultCode code = 0;
  do {
    const std::u16string_view name(found.cFileName);
    // Skipping "." and ".." keeps the recursion from entering the same folder again or leaving
    // upwards; skipping links keeps it from following a loop or a target elsewhere.
    if (name == u"." || name == u".." ||
        (found.dwFileAttributes & platform::kFileAttributeReparsePoint)) {
      // In a do-while loop, continue goes to the condition, so the search still moves on to the
      // next entry.
      continue;
    }
    // Two paths are built side by side: this one names the entry from the storage's root and is
    // what callers see, while "inner" is the real path used for searching.
    std::u16string relative = prefix;
    relative.append(name);
    if (!(found.dwFileAttributes & platform::kFileAttributeDirectory)) {
      out.push_back({oru::types::wstring_t(relative.data(), relative.size())});
      continue;
    }
    oru::types::wstring_t inner(folder);
    inner.append(u"\\");
    inner.append(found.cFileName);
    relative.push_back(u'\\');
    // A failure in a subfolder ends the loop through its condition, and the search handle of each
    // level is still closed on the way out. Entries found until then remain in "out"; ListFiles
    // drops them.
    code = ListFolder(inner, relative, out);
  } while (oru::Succeeded(code) && platform::FindNextFileW(search, &found));
  platform::FindClose(search);
  return code;
}

}  // namespace

oru::objptr_t<FolderDataStorage> FolderDataStorage::Create(std::u16string folder) {
  return oru::objptr_t<FolderDataStorage>(new FolderDataStorage(std::move(folder)));
}

ResultCode FolderDataStorage::OpenListedFile(const std::u16string& name, oru::IIO** out) {
  // An empty name would otherwise resolve to the storage's folder itself.
  if (name.empty() || !StaysInside(name)) return oru::kResultInvalidArgument;
  return oru::OpenFileIO(Below(folder_, name), out);
}

ResultCode FolderDataStorage::ListBelow(const std::u16string& folder,
                                        oru::types::vector_t<storage::DataStorageEntry>& out) {
  if (!StaysInside(folder)) return oru::kResultInvalidArgument;
  std::u16string prefix = folder;
  // Makes listed names usable for OpenFile as they are: listing "a" gives the prefix "a\" and
  // entries like "a\x", while "a\" is not given a second separator. The empty folder keeps an
  // empty prefix, as a leading separator would make StaysInside refuse the names.
  if (!prefix.empty() && !IsSeparator(prefix.back())) prefix.push_back(u'\\');
  return ListFolder(Below(folder_, folder), prefix, out);
}

}  // namespace stand_in::host
