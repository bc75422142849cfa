// persistent_storage_adapter.h - a storage node handed to a service as its oru::IPersistentStorage,
// telling its owner when the last outside reference is gone.
//
// PersistentStorageAdapterBase forwards the thirteen storage operations to the inner node and
// returns what it answers; children it hands out are the inner node's own. PersistentStorageAdapter
// adds the reference count and an optional release callback: when a Release brings the count to
// 1 and a callback is set, the callback is told (the owner keeps that last reference for reuse
// and usually releases it from inside the call); at 0 the adapter is destroyed. QueryInterface
// answers 0 and oru::IPersistentStorage only, so the inner node's other interfaces (oru::IStorage
// itself, oru::IStoragePosition) are not reachable through it.
//
// Built in place by its user: `new PersistentStorageAdapter(node, callback)` has count 0 and the
// user takes the first reference. Allocated from the general heap and not counted in the live
// object counter. The inner node must not be null.
// Thread safety: only the count is interlocked; the callback runs on the releasing thread; the
// forwarded operations have the inner node's threading.
// Ownership: holds the inner node and the callback; released in that order reversed (callback,
// then node) when the adapter goes.

#pragma once

#include <atomic>
#include <cstdint>

#include "oru/ipersistent_storage.h"
#include "oru/objptr.h"
#include "oru/service_strategy.h"
#include "tarvik/helpers/ipersistent_storage_release_callback.h"

namespace tarvik::helpers {

class PersistentStorageAdapterBase : public oru::ObjectRootEx<oru::NoServiceStrategy>,
                                     public oru::IPersistentStorage {
 public:
  explicit PersistentStorageAdapterBase(oru::IStorage* inner) noexcept : inner_(inner) {}

  oru::ResultCode CreateChild(const char* name, oru::IStorage** out) noexcept override;
  oru::ResultCode RemoveChild(const char* name) noexcept override;
  oru::ResultCode GetChild(uint32_t index, oru::IStorage** out) noexcept override;
  oru::ResultCode OpenChild(const char* name, oru::IStorage** out) noexcept override;
  oru::ResultCode GetName(char* buffer, uint32_t* length) noexcept override;
  oru::ResultCode GetChildCount(uint32_t* count) noexcept override;
  oru::ResultCode GetChildName(uint32_t index, char* buffer, uint32_t* length) noexcept override;
  oru::ResultCode GetValueCount(uint32_t* count) noexcept override;
  oru::ResultCode GetValueName(uint32_t index, char* buffer, uint32_t* length) noexcept override;
  oru::ResultCode WriteValue(const char* name, const oru::Variant* value,
                             uint32_t flags) noexcept override;
  oru::ResultCode ReadValueAt(uint32_t index, oru::Variant* value,
                              uint32_t flags) noexcept override;
  oru::ResultCode ReadValue(const char* name, oru::Variant* value,
                            uint32_t flags) noexcept override;
  oru::ResultCode Flush() noexcept override;

 protected:
  ~PersistentStorageAdapterBase() = default;

  const oru::objptr_t<oru::IStorage> inner_;
};

class PersistentStorageAdapter final : public PersistentStorageAdapterBase {
 public:
  // The callback may be null.
  PersistentStorageAdapter(oru::IStorage* inner,
                           IPersistentStorageReleaseCallback* callback) noexcept
      : PersistentStorageAdapterBase(inner), callback_(callback) {}

  uint32_t AddRef() noexcept override;
  uint32_t Release() noexcept override;
  oru::ResultCode QueryInterface(oru::iid_t iid, void** out) noexcept override;

 private:
  ~PersistentStorageAdapter() = default;

  const oru::objptr_t<IPersistentStorageReleaseCallback> callback_;
  std::atomic<uint32_t> refs_{0};
};

}  // namespace tarvik::helpers
