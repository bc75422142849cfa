// component.h - Component, one class id of the service database: what makes its services'
// instances (a module entry or a factory registered at run time) and which ids describe them.
//
// A component made from a configuration record has a module entry and no factory; a
// factory-only component (Database::RegisterFactory) has its class id and the factory, every
// other id 0, no interface ids, no category and no module entry. Several services may share one
// component; it lives while the component list or any entry holds it.
//
// Thread safety: everything is set by the constructor and only read afterwards, so every member
// may be called from any thread.
// Ownership: counted (count 0 until the creator's first AddRef), on the general heap; holds its
// module entry and its factory.

#pragma once

#include <cstdint>

#include "helpers/common/memory_label.h"
#include "oru/iobject_factory.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "oru/simple_object_base.h"
#include "oru/types/basic_string.h"
#include "oru/types/vector.h"
#include "storage/idata_storage.h"
#include "ulmgr/src/config_parser/component_record.h"
#include "ulmgr/src/module_entry.h"

namespace ulm::detail {

// The component's only interface, answered for interface id 0 alone.
struct IComponent : oru::IObject {
 protected:
  ~IComponent() = default;
};

class Component final : public tag<0x434d5045>,  // 'CMPE'
                        public oru::SimpleObjectBase<oru::NoServiceStrategy, IComponent> {
 public:
  using InterfaceIds = oru::types::vector_t<uint32_t>;

  struct Description {
    oru::clsid_t clsid = 0;
    uint32_t settings_type_id = 0;
    oru::iid_t settings_iface_id = 0;
    oru::iid_t construct_iface_id = 0;
    InterfaceIds interface_ids;
    oru::types::wstring_t category;
  };

  // A component made from a configuration (the module entry is referenced; may be null).
  Component(Description description, ModuleEntry* module);
  // A factory-only component.
  Component(oru::clsid_t clsid, oru::IObjectFactory* factory);

  oru::clsid_t ClassId() const noexcept { return clsid_; }
  uint32_t SettingsTypeId() const noexcept { return settings_type_id_; }
  oru::iid_t SettingsInterfaceId() const noexcept { return settings_iface_id_; }
  oru::iid_t ConstructInterfaceId() const noexcept { return construct_iface_id_; }
  const InterfaceIds& InterfaceIdList() const noexcept { return interface_ids_; }
  bool HasCategory() const noexcept { return has_category_; }
  const oru::types::wstring_t& Category() const noexcept { return category_; }
  oru::IObjectFactory* Factory() const noexcept { return factory_.get(); }
  ModuleEntry* Module() const noexcept { return module_.get(); }

  // Whether the component has neither a category nor a module entry, but a factory.
  bool IsFactoryOnly() const noexcept { return !has_category_ && !module_ && factory_; }
  // The storage of the module entry, referenced; none without a module entry.
  [[nodiscard]] oru::objptr_t<storage::IDataStorage> GetModuleStorage() const;
  // A category and a module file that lies in no data storage: its first load takes the
  // category's named lock.
  [[nodiscard]] bool IsCategoryFileModule() const;

 private:
  oru::clsid_t clsid_;
  uint32_t settings_type_id_ = 0;
  oru::iid_t settings_iface_id_ = 0;
  oru::iid_t construct_iface_id_ = 0;
  InterfaceIds interface_ids_;
  bool has_category_ = false;
  oru::types::wstring_t category_;
  oru::objptr_t<oru::IObjectFactory> factory_;
  oru::objptr_t<ModuleEntry> module_;
};

// A new component from a configuration record: its class id, settings type id, construct and
// settings interface ids, the ids of its interface list in order, its category and the module
// entry. Returned referenced.
[[nodiscard]] oru::objptr_t<Component> CreateComponent(const ComponentRecord& record,
                                                       ModuleEntry* module);

}  // namespace ulm::detail
