// component.cpp - components from configuration records and from runtime factories.

#include "ulmgr/src/component.h"

#include <utility>

namespace ulm::detail {

// Fills a component either from a Description or from a bare class id and factory; CreateComponent
// takes the first path, copying a configuration record into a Description and moving that into the
// constructor. Members are initialized in the order the class declares them, so has_category_ must
// stay declared before category_: it tests the text that category_ then moves away.
Component::Component(Description description, ModuleEntry* module)
    : clsid_(description.clsid),
      settings_type_id_(description.settings_type_id),
      settings_iface_id_(description.settings_iface_id),
      construct_iface_id_(description.construct_iface_id),
      interface_ids_(std::move(description.interface_ids)),
      has_category_(!description.category.empty()),
      category_(std::move(description.category)),
      module_(module) {}

Component::Component(oru::clsid_t clsid, oru::IObjectFactory* factory)
    : clsid_(clsid), factory_(factory) {}

oru::objptr_t<storage::IDataStorage> Component::GetModuleStorage() const {
  if (!module_) return {};
  return module_->GetStorage();
}

// Also true for a category without a module entry, because GetModuleStorage then returns none.
bool Component::IsCategoryFileModule() const {
  return has_category_ && !GetModuleStorage();
}

oru::objptr_t<Component> CreateComponent(const ComponentRecord& record, ModuleEntry* module) {
  Component::Description description;
  description.clsid = record.clsid;
  description.settings_type_id = record.settings_type_id;
  description.settings_iface_id = record.settings_iface_id;
  description.construct_iface_id = record.construct_iface_id;
  description.interface_ids.reserve(record.interfaces.size());
  for (const auto& item : record.interfaces) description.interface_ids.push_back(item.iid);
  description.category = record.category;
  // The new object starts with count 0; the returned pointer takes its first reference.
  return oru::objptr_t<Component>(new Component(std::move(description), module));
}

}  // namespace ulm::detail
