// memory_io.h - oru::detail::MemoryIO, a byte stream over bytes in memory.
//
// MemoryIO<Storage> takes its bytes [begin, end) from a storage policy that can also resize
// them; MemoryIOStorage is the policy over a caller's byte vector, which the stream does not
// own: the caller keeps it alive while the stream lives, and what was written stays in it.
// Another storage may derive its own stream from the template and override Write or SetSize;
// Write grows the data through the interface's SetSize so that such an override is used, and
// then copies only what the data really hold.
//
// The stream keeps a 32-bit position and a pointer to the byte there (or to the end of the data
// when the position is at or past the end). A Seek target or a size of 4 GiB or more is refused
// with 0x80000046, and a Write whose end would pass 0xFFFFFFFF with 0x80000041: positions are
// computed in 64 bits, so nothing wraps into memory that is not the stream's.
//
// Thread safety: none; one thread at a time (the owners serialise their streams). Reference
// counts are atomic (oru::Object).

#pragma once

#include <cstdint>
#include <cstring>

#include "oru/catch_all.h"
#include "oru/iio.h"
#include "oru/interface_list.h"
#include "oru/object.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "oru/types/vector.h"

namespace oru::detail {

using ByteVector = types::vector_t<unsigned char>;

// The bytes of a caller's vector, read only.
class MemoryIOStorageReadOnly {
 public:
  explicit MemoryIOStorageReadOnly(ByteVector* bytes = nullptr) noexcept : bytes_(bytes) {}
  void BindStorage(ByteVector* bytes) noexcept { bytes_ = bytes; }
  unsigned char* DataBegin() const noexcept { return bytes_->data(); }
  uint32_t DataSize() const noexcept { return bytes_->size(); }

 protected:
  ByteVector* bytes_;
};

// The same bytes, writable in place.
class MemoryIOStorageWritable : public MemoryIOStorageReadOnly {
 public:
  using MemoryIOStorageReadOnly::MemoryIOStorageReadOnly;
};

// The same bytes, which can also be truncated or extended with zeros (capacity never shrinks).
class MemoryIOStorageSizeable : public MemoryIOStorageWritable {
 public:
  using MemoryIOStorageWritable::MemoryIOStorageWritable;
  void ResizeData(uint32_t size) { bytes_->resize(size, 0); }
};

using MemoryIOStorage = MemoryIOStorageSizeable;

template <class Storage>
class MemoryIO : public IIO, public ObjectRootEx<NoServiceStrategy>, public Storage {
 public:
  using Interfaces = oru::Interfaces<IIO>;
  using Self = Object<MemoryIO, SimpleObjectFactory>;

  MemoryIO() = default;

  // A new stream (one reference) bound to `bytes` at position 0; 0x80000041 when there is no
  // memory, and nothing handed out.
  [[nodiscard]] static ResultCode Create(ByteVector* bytes, Self** out) noexcept {
    Self* object = nullptr;
    const ResultCode created = SimpleObjectFactory::CreateObject<MemoryIO>(&object);
    if (Failed(created)) return created;
    object->Bind(bytes);
    *out = object;
    return 0;
  }

  void Bind(ByteVector* bytes) noexcept {
    this->BindStorage(bytes);
    position_ = 0;
    Repoint();
  }

  ResultCode Read(void* buffer, uint32_t size, uint32_t* read) override {
    if (read) *read = 0;
    const uint32_t data_size = this->DataSize();
    if (position_ >= data_size) return 0;
    const uint32_t n = size < data_size - position_ ? size : data_size - position_;
    if (n) std::memcpy(buffer, pointer_, n);
    position_ += n;
    Repoint();
    if (read) *read = n;
    return 0;
  }

  ResultCode Write(const void* buffer, uint32_t size, uint32_t* written) override {
    if (written) *written = 0;
    try {
      const uint64_t end = uint64_t{position_} + size;
      if (end > kMaxPosition) return kResultOutOfMemory;
      uint32_t n = size;
      if (end > this->DataSize()) {
        const ResultCode grown = this->SetSize(end);  // through the interface: overrides count
        if (Failed(grown) && grown != kResultNotSupported) return grown;
        // Cut to what the data hold now: a storage that cannot grow, or one that answered
        // success without growing, never lets the copy run past its bytes.
        const uint32_t data_size = this->DataSize();
        if (position_ >= data_size) return 0;
        if (end > data_size) n = data_size - position_;
      }
      Repoint();
      if (n) std::memcpy(pointer_, buffer, n);
      position_ += n;
      Repoint();
      if (written) *written = n;
      return 0;
    } catch (...) {
      return ManageExceptionSilently();
    }
  }

  ResultCode Seek(uint32_t origin, int64_t offset, uint64_t* position) override {
    int64_t base = 0;
    if (origin == kSeekCurrent) base = position_;
    if (origin == kSeekEnd) base = this->DataSize();
    // Both terms are far from the limits of 64 bits: base is 32-bit.
    const int64_t target = offset > INT64_MAX - base ? INT64_MAX : base + offset;
    if (target < 0) {
      position_ = 0;
      Repoint();
      if (position) *position = 0;
      return 0;
    }
    if (static_cast<uint64_t>(target) > kMaxPosition) return kResultInvalidArgument;
    position_ = static_cast<uint32_t>(target);
    Repoint();
    if (position) *position = static_cast<uint64_t>(target);
    return 0;
  }

  ResultCode Tell(uint64_t* position) override {
    *position = position_;
    return 0;
  }

  ResultCode GetSize(uint64_t* size) override {
    *size = this->DataSize();
    return 0;
  }

  ResultCode SetSize(uint64_t size) override {
    if (size > kMaxPosition) return kResultInvalidArgument;
    try {
      const uint32_t old_size = this->DataSize();
      const auto new_size = static_cast<uint32_t>(size);
      if (new_size == old_size) return 0;
      this->ResizeData(new_size);
      if (position_ <= old_size && position_ > new_size) position_ = new_size;
      Repoint();
      return 0;
    } catch (...) {
      return ManageExceptionSilently();
    }
  }

  ResultCode Flush() override { return 0; }

 protected:
  static constexpr uint64_t kMaxPosition = 0xFFFFFFFFu;

  // The pointer follows the position, or stands at the end when the position is past it.
  void Repoint() noexcept {
    const uint32_t data_size = this->DataSize();
    pointer_ = this->DataBegin() + (position_ < data_size ? position_ : data_size);
  }

  uint32_t position_ = 0;
  unsigned char* pointer_ = nullptr;
};

// A memory stream over `bytes` at position 0 in *out; on failure *out is left alone.
[[nodiscard]] ResultCode CreateMemoryIO(ByteVector* bytes, IIO** out) noexcept;

}  // namespace oru::detail
