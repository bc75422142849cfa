// ser_descriptor_impl.h - the type helper and vector helpers of a C++ type.
//
// SerObjDescriptorImpl<T> makes, copies and ends objects of T for its descriptor;
// SerVectorHelperImpl<V> reaches the elements of a vector_t or a fixed array for the walkers;
// NoSerVectorHelperImpl answers 0x80000042 to everything, for fields that are not vectors.
// All are stateless apart from the element descriptor variable that a vector helper is built
// with, so one constant instance per type serves every thread. Helpers are called across module
// boundaries and never let an exception out, except Construct and Assign of the type helper,
// which throw what T's copy throws.

#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

#include "oru/catch_all.h"
#include "oru/result.h"
#include "oru/ser_descriptor.h"
#include "oru/types/vector.h"

namespace oru {

template <class T>
class SerObjDescriptorImpl final : public SerObjDescriptorHelper {
  static_assert(!std::is_array_v<T>, "arrays are made as part of their structure");

 public:
  constexpr SerObjDescriptorImpl() noexcept = default;

  void Construct(void* address, const void* source) const override {
    if (!address) return;
    if (source) {
      ::new (address) T(*static_cast<const T*>(source));
    } else {
      ::new (address) T();
    }
  }
  void* Create(const void* source, IAllocator* allocator) const noexcept override {
    if (!allocator) return nullptr;
    void* memory = allocator->Alloc(static_cast<uint32_t>(sizeof(T)));
    if (!memory) return nullptr;
    try {
      Construct(memory, source);
    } catch (...) {
      allocator->Free(memory);
      return nullptr;
    }
    return memory;
  }
  void Destroy(void* address) const noexcept override {
    if (address) static_cast<T*>(address)->~T();
  }
  void Assign(const void* source, void* target) const override {
    *static_cast<T*>(target) = *static_cast<const T*>(source);
  }
  bool Reserved() const noexcept override { return false; }
};

namespace detail {

// What a vector helper knows of its element type.
class VectorHelperBase : public SerVectorHelper {
 public:
  // element_descriptor: the variable that holds the element type's descriptor, or null when the
  // elements are not structures.
  constexpr explicit VectorHelperBase(const SerObjDescriptor* const* element_descriptor,
                                      uint32_t element_size) noexcept
      : element_descriptor_(element_descriptor), element_size_(element_size) {}

  ResultCode GetElementDescriptor(const SerObjDescriptor** out) const noexcept override {
    if (!out) return kResultInvalidArgument;
    if (!element_descriptor_) {
      *out = nullptr;
      return kResultNoError;
    }
    if (!*element_descriptor_) return kResultNotFound;
    *out = *element_descriptor_;
    return kResultNoError;
  }
  ResultCode GetElementSize(uint32_t* out) const noexcept override {
    if (!out) return kResultInvalidArgument;
    *out = element_size_;
    return kResultNoError;
  }

 private:
  const SerObjDescriptor* const* element_descriptor_;
  uint32_t element_size_;
};

}  // namespace detail

template <class V>
class SerVectorHelperImpl;

// The framework's vector: resized with default elements, elements contiguous.
template <class E, class A>
class SerVectorHelperImpl<types::vector_t<E, A>> final : public detail::VectorHelperBase {
  using Vector = types::vector_t<E, A>;

 public:
  constexpr explicit SerVectorHelperImpl(
      const SerObjDescriptor* const* element_descriptor = nullptr) noexcept
      : VectorHelperBase(element_descriptor, static_cast<uint32_t>(sizeof(E))) {}

  ResultCode Resize(void* vector, uint32_t count) const noexcept override {
    if (!vector) return kResultInvalidArgument;
    try {
      static_cast<Vector*>(vector)->resize(count);
    } catch (...) {
      return ManageExceptionSilently();
    }
    return kResultNoError;
  }
  ResultCode GetSize(const void* vector, uint32_t* count) const noexcept override {
    if (!vector || !count) return kResultInvalidArgument;
    *count = static_cast<const Vector*>(vector)->size();
    return kResultNoError;
  }
  ResultCode GetElement(void* vector, uint32_t index, void** element) const noexcept override {
    if (!vector || !element) return kResultInvalidArgument;
    Vector& v = *static_cast<Vector*>(vector);
    if (index >= v.size()) return kResultInvalidArgument;
    *element = v.data() + index;
    return kResultNoError;
  }
};

// A fixed array of N elements (kFixedVector): its size never changes, so a resize succeeds only
// to N and answers 0x8000005c (Invalid size) for any other count.
template <class E, std::size_t N>
class SerVectorHelperImpl<E[N]> final : public detail::VectorHelperBase {
 public:
  constexpr explicit SerVectorHelperImpl(
      const SerObjDescriptor* const* element_descriptor = nullptr) noexcept
      : VectorHelperBase(element_descriptor, static_cast<uint32_t>(sizeof(E))) {}

  ResultCode Resize(void* vector, uint32_t count) const noexcept override {
    if (!vector) return kResultInvalidArgument;
    return count == N ? kResultNoError : kResultInvalidSize;
  }
  ResultCode GetSize(const void* vector, uint32_t* count) const noexcept override {
    if (!vector || !count) return kResultInvalidArgument;
    *count = static_cast<uint32_t>(N);
    return kResultNoError;
  }
  ResultCode GetElement(void* vector, uint32_t index, void** element) const noexcept override {
    if (!vector || !element) return kResultInvalidArgument;
    if (index >= N) return kResultInvalidArgument;
    *element = static_cast<E*>(vector) + index;
    return kResultNoError;
  }
};

class NoSerVectorHelperImpl final : public SerVectorHelper {
 public:
  constexpr NoSerVectorHelperImpl() noexcept = default;

  ResultCode Resize(void*, uint32_t) const noexcept override { return kResultNotSupported; }
  ResultCode GetSize(const void*, uint32_t*) const noexcept override { return kResultNotSupported; }
  ResultCode GetElement(void*, uint32_t, void**) const noexcept override {
    return kResultNotSupported;
  }
  ResultCode GetElementDescriptor(const SerObjDescriptor**) const noexcept override {
    return kResultNotSupported;
  }
  ResultCode GetElementSize(uint32_t*) const noexcept override { return kResultNotSupported; }
};

}  // namespace oru
