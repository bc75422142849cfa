// update_files.cpp - update categories from the reports, and the records of updated files.

#include "ulmgr/src/update_files.h"

#include <algorithm>

namespace ulm::detail {

using oru::types::wstring_t;

ulm::UpdateCategory CategoryOfInstalledUpdate(const updater::UpdateInfo& update) {
  ulm::UpdateCategory category;
  category.name = update.component;
  for (const updater::FileInfo& file : update.files) {
    // With statuses 0 and 2, only the second file is taken. The entry's other string stays empty,
    // since the report supplies just a name.
    if (file.status != 0) category.files.push_back({file.filename, wstring_t()});
  }
  return category;
}

ulm::UpdateCategory CategoryOfStorageChange(const storage::DataStorageChange* change) {
  ulm::UpdateCategory category;
  // The empty category still matters: DoUpdateUnlocked skips an empty update only when there is no
  // new storage.
  if (!change) return category;
  for (const storage::DataStorageChangeEntry& entry : change->entries) {
    if (IsChangeKind(entry.kind)) category.files.push_back({entry.name, wstring_t()});
  }
  return category;
}

wstring_t JoinFileNames(const ulm::UpdateCategory& category) {
  wstring_t text;
  for (const ulm::UpdateFileEntry& file : category.files) {
    // Testing the text rather than an index puts commas only between names: "a" and "b" give
    // "a,b".
    if (!text.empty()) text.push_back(u',');
    text.append(file.file_name);
  }
  return text;
}

// A file listed in two categories appears twice. An empty result is what DoUpdateUnlocked tests
// for.
PathList UpdatedFileNames(const UpdateCategories& categories) {
  PathList names;
  for (const ulm::UpdateCategory& category : categories) {
    for (const ulm::UpdateFileEntry& file : category.files) names.push_back(file.file_name);
  }
  return names;
}

// Works in place, so DoUpdateUnlocked passes a copy and keeps config_records_ as the old
// configuration for the updater.
void DropRecordsOfFiles(ComponentRecords& records, const PathList& names) {
  const auto dropped = std::remove_if(
      records.begin(), records.end(),
      [&](const ComponentRecord& r) { return IsFileNameInList(names, r.config_file); });
  records.erase(dropped, records.end());
}

}  // namespace ulm::detail
