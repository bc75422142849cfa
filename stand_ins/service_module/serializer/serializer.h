// serializer.h - the service module's serializer: described objects into storage nodes and back.
//
// Answers oru::ISerializer over a StorageWalker (storage_walker.h gives the layout). Serialize
// writes the object's fields into the node; Deserialize reads the node into the holder's object
// (existing 1, the holder's descriptor must be set) or, into an empty holder (existing 0),
// creates an object of the stored type found through the descriptor registry, which the holder
// then owns with the serializer's allocator. No options are defined (anything but 0 answers
// 0x80000046). A failure hands out an oru::ISerializationError when the caller asks for one;
// success answers 0 and leaves *error null.
//
// The walker takes the descriptor registry and the allocator from the locator the serializer was
// created with; without a registry every call answers 0x8000006b.
// Thread safety: every member may be called from any thread; each call walks in contexts of its
// own, and the storage node belongs to the caller's thread.

#pragma once

#include "oru/interface_list.h"
#include "oru/iserializer.h"
#include "oru/iservice_locator.h"
#include "oru/itracer.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "stand_ins/service_module/serializer/storage_walker.h"

namespace stand_in::service_module {

class Serializer : public oru::ISerializer, public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<oru::ISerializer>;

  explicit Serializer(oru::IServiceLocator* locator);

  oru::ResultCode Serialize(const oru::anydescrptr_t& object, oru::IStorage* storage,
                            uint32_t options, oru::ISerializationError** error) noexcept override;
  oru::ResultCode Deserialize(oru::anydescrptr_holder_t<>* holder, oru::IStorage* storage,
                              uint32_t existing,
                              oru::ISerializationError** error) noexcept override;

 protected:
  ~Serializer() = default;

 private:
  oru::objptr_t<oru::ITracer> tracer_;
  StorageWalker walker_;
};

}  // namespace stand_in::service_module
