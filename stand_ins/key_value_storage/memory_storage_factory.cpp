// memory_storage_factory.cpp - record stores of a volume in memory.

#include "stand_ins/key_value_storage/memory_storage_factory.h"

#include <new>

#include "oru/object.h"
#include "oru/result.h"

namespace stand_in::key_value_storage {

// Makes the factory as an object on the given locator, reporting any creation failure as
// std::bad_alloc, and serves its open requests from the volume it owns.
oru::objptr_t<MemoryStorageFactory> MemoryStorageFactory::Create(oru::IServiceLocator* locator) {
  oru::Object<MemoryStorageFactory, oru::SimpleObjectFactory>* made = nullptr;
  if (oru::Failed(oru::SimpleObjectFactory::CreateObject(&made, locator))) throw std::bad_alloc();
  return oru::objptr_t<MemoryStorageFactory>::attach(made);
}

oru::ResultCode MemoryStorageFactory::OpenStore(const std::u16string& path, bool read_only,
                                                std::unique_ptr<RecordStore>* store,
                                                std::string* label, std::string* error) {
  (void)error;
  if (path.empty()) return oru::kResultPathNotFound;
  label->assign("memory:");
  // Only the label is reduced to ASCII; the volume gets the exact path. Each other UTF-16 unit
  // becomes one '?', so different paths can share a label.
  for (const char16_t c : path) label->push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return volume_.Open(path, read_only, store);
}

}  // namespace stand_in::key_value_storage
