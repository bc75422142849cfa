// updateable_categories_provider.h - the host's list of update categories
// (updater::IUpdateableCategoriesProvider) as tests and the demo host configure it.
//
// Categories are added with the path of their data storage and listed in the order they were
// added. A category that was not added answers 0x8000004c. Tests can make the listing, or the
// path of one category, answer a chosen failure.
// Thread safety: every member may be called from any thread; mutex_ guards the configuration.
// Ownership: counted, on the general heap (Create gives the first reference).

#pragma once

#include <string>
#include <utility>
#include <vector>

#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "updater/iupdateable_categories_provider.h"

namespace stand_in::host {

class UpdateableCategoriesProvider final
    : public oru::SimpleObjectBase<oru::NoServiceStrategy, updater::IUpdateableCategoriesProvider> {
 public:
  static oru::objptr_t<UpdateableCategoriesProvider> Create();

  // Adds a category, or gives one of that name a new path (keeping its place in the list).
  void AddCategory(const std::u16string& name, const std::u16string& storage_path);
  // From now on GetCategories answers the code (0: works again).
  void FailListing(oru::ResultCode code);
  // From now on the path of the category answers the code (0: works again).
  void FailPath(const std::u16string& name, oru::ResultCode code);

  oru::ResultCode GetCategories(oru::types::vector_t<oru::types::wstring_t>* out) override;
  oru::ResultCode UnusedSlot4() override;
  oru::ResultCode GetStoragePath(const oru::types::wstring_t& category,
                                 oru::types::wstring_t* out) override;

 private:
  struct Category {
    std::u16string name;
    std::u16string path;
    oru::ResultCode path_failure = 0;
  };

  UpdateableCategoriesProvider() = default;

  mutable platform::Mutex mutex_;
  std::vector<Category> categories_ ORU_GUARDED_BY(mutex_);
  oru::ResultCode listing_failure_ ORU_GUARDED_BY(mutex_) = 0;
};

}  // namespace stand_in::host
