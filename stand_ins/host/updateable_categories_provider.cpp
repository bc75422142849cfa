// updateable_categories_provider.cpp - the configured update categories and their paths.

#include "stand_ins/host/updateable_categories_provider.h"

#include <algorithm>

#include "oru/catch_all.h"
#include "oru/result.h"

namespace stand_in::host {

namespace {

// Serves a configurable, ordered list of categories, each with a path and an optional failure
// code. The Add and Fail methods change the list, and GetCategories and GetStoragePath read it
// under the same mutex, converting the stored UTF-16 strings to the framework's string type on the
// way out. The two getters turn exceptions into result codes.
oru::types::wstring_t Wide(const std::u16string& text) {
  return oru::types::wstring_t(text.data(), text.size());
}

}  // namespace

oru::objptr_t<UpdateableCategoriesProvider> UpdateableCategoriesProvider::Create() {
  return oru::objptr_t<UpdateableCategoriesProvider>(new UpdateableCategoriesProvider());
}

void UpdateableCategoriesProvider::AddCategory(const std::u16string& name,
                                               const std::u16string& storage_path) {
  platform::MutexLock lock(mutex_);
  const auto same = [&](const Category& category) { return category.name == name; };
  const auto found = std::find_if(categories_.begin(), categories_.end(), same);
  if (found != categories_.end()) {
    // Only the path is replaced; a failure set earlier through FailPath stays in force.
    found->path = storage_path;
  } else {
    categories_.push_back({name, storage_path});
  }
}

void UpdateableCategoriesProvider::FailListing(oru::ResultCode code) {
  platform::MutexLock lock(mutex_);
  listing_failure_ = code;
}

void UpdateableCategoriesProvider::FailPath(const std::u16string& name, oru::ResultCode code) {
  platform::MutexLock lock(mutex_);
  for (Category& category : categories_) {
    // A name that isn't in the list is ignored without notice, so AddCategory has to come before
    // FailPath.
    if (category.name == name) category.path_failure = code;
  }
}

oru::ResultCode UpdateableCategoriesProvider::GetCategories(
    oru::types::vector_t<oru::types::wstring_t>* out) {
  try {
    if (!out) return oru::kResultInvalidArgument;
    // Built with the caller's allocator because swapping containers whose allocators differ isn't
    // generally allowed.
    oru::types::vector_t<oru::types::wstring_t> names(out->get_allocator());
    {
      platform::MutexLock lock(mutex_);
      if (oru::Failed(listing_failure_)) return listing_failure_;
      for (const Category& category : categories_) names.push_back(Wide(category.name));
    }
    // The caller's vector changes only once the whole list is built; a failure before this leaves
    // its old contents.
    out->swap(names);
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

oru::ResultCode UpdateableCategoriesProvider::UnusedSlot4() {
  return oru::kResultNotImplemented;
}

oru::ResultCode UpdateableCategoriesProvider::GetStoragePath(const oru::types::wstring_t& category,
                                                             oru::types::wstring_t* out) {
  try {
    if (!out) return oru::kResultInvalidArgument;
    // Copied with its explicit length, so the comparison covers the whole string even if it
    // contains a zero character.
    const std::u16string name(category.data(), category.size());
    platform::MutexLock lock(mutex_);
    const auto same = [&](const Category& entry) { return entry.name == name; };
    const auto found = std::find_if(categories_.begin(), categories_.end(), same);
    if (found == categories_.end()) return oru::kResultNotFound;
    // Checked after the lookup, so an unknown category gives the not-found code and never a
    // configured failure.
    if (oru::Failed(found->path_failure)) return found->path_failure;
    *out = Wide(found->path);
    return 0;
  }
  ORU_CATCH_ALL_SILENTLY()
}

}  // namespace stand_in::host
