// persistent_storage_adapter.cpp - forwarding to the inner node, and the release that tells
// the owner.

#include "helpers/key_value_storage/persistent_storage_adapter.h"

#include "oru/result.h"

namespace tarvik::helpers {

// Passes storage calls unchanged to the inner node and counts references to the wrapper separately
// from those to the node. The count starts at 0, so the user's first AddRef must come before any
// Release. From then on Release decides what happens: a fall to 1 calls the callback if there is
// one, and a fall to 0 deletes the wrapper, which lets go of the callback and the inner node.
oru::ResultCode PersistentStorageAdapterBase::CreateChild(const char* name,
                                                          oru::IStorage** out) noexcept {
  return inner_->CreateChild(name, out);
}
oru::ResultCode PersistentStorageAdapterBase::RemoveChild(const char* name) noexcept {
  return inner_->RemoveChild(name);
}
oru::ResultCode PersistentStorageAdapterBase::GetChild(uint32_t index,
                                                       oru::IStorage** out) noexcept {
  return inner_->GetChild(index, out);
}
// The child comes back unwrapped, so references to it do not enter refs_: holding only a child
// does not hold back the release callback.
oru::ResultCode PersistentStorageAdapterBase::OpenChild(const char* name,
                                                        oru::IStorage** out) noexcept {
  return inner_->OpenChild(name, out);
}
oru::ResultCode PersistentStorageAdapterBase::GetName(char* buffer, uint32_t* length) noexcept {
  return inner_->GetName(buffer, length);
}
oru::ResultCode PersistentStorageAdapterBase::GetChildCount(uint32_t* count) noexcept {
  return inner_->GetChildCount(count);
}
oru::ResultCode PersistentStorageAdapterBase::GetChildName(uint32_t index, char* buffer,
                                                           uint32_t* length) noexcept {
  return inner_->GetChildName(index, buffer, length);
}
oru::ResultCode PersistentStorageAdapterBase::GetValueCount(uint32_t* count) noexcept {
  return inner_->GetValueCount(count);
}
oru::ResultCode PersistentStorageAdapterBase::GetValueName(uint32_t index, char* buffer,
                                                           uint32_t* length) noexcept {
  return inner_->GetValueName(index, buffer, length);
}
oru::ResultCode PersistentStorageAdapterBase::WriteValue(const char* name,
                                                         const oru::Variant* value,
                                                         uint32_t flags) noexcept {
  return inner_->WriteValue(name, value, flags);
}
oru::ResultCode PersistentStorageAdapterBase::ReadValueAt(uint32_t index, oru::Variant* value,
                                                          uint32_t flags) noexcept {
  return inner_->ReadValueAt(index, value, flags);
}
oru::ResultCode PersistentStorageAdapterBase::ReadValue(const char* name, oru::Variant* value,
                                                        uint32_t flags) noexcept {
  return inner_->ReadValue(name, value, flags);
}
// Nothing in this adapter calls Flush by itself, not even the last Release.
oru::ResultCode PersistentStorageAdapterBase::Flush() noexcept {
  return inner_->Flush();
}

// Relaxed order is enough, since taking a reference publishes no data; the ordering that
// destruction needs is in Release.
uint32_t PersistentStorageAdapter::AddRef() noexcept {
  return refs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32_t PersistentStorageAdapter::Release() noexcept {
  // The callback usually releases the owner's reference, which destroys this adapter while
  // the call is still running: the temporary reference keeps the callback alive until it ends.
  const oru::objptr_t<IPersistentStorageReleaseCallback> callback = callback_;
  // fetch_sub answers the value before the subtraction, hence the extra 1. The result is kept in a
  // local because refs_ may be gone once the callback has run.
  const uint32_t count = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // With owner and service holding one each, the service's Release goes from 2 to 1 and calls the
  // callback. If the owner releases inside it, that nested call reaches 0 and deletes the object,
  // while the outer one still returns 1. Without a callback, a fall to 1 does nothing.
  if (callback && count == 1) {
    // What the owner reports is its own business; the release has happened either way.
    (void)callback->OnPersistentStorageRelease();
  } else if (count == 0) {
    delete this;
  }
  // Touches only the local, as the object may no longer exist here.
  return count;
}

oru::ResultCode PersistentStorageAdapter::QueryInterface(oru::iid_t iid, void** out) noexcept {
  if (!out) return oru::kResultInvalidArgument;
  // An unknown id sets *out to null and leaves the count as it was.
  if (iid != 0 && iid != oru::IPersistentStorage::kIid) {
    *out = nullptr;
    return oru::kResultInterfaceNotSupported;
  }
  // The reference belongs to the caller, whose matching Release can be the one that sets off the
  // callback.
  AddRef();
  *out = static_cast<oru::IPersistentStorage*>(this);
  return 0;
}

}  // namespace tarvik::helpers
