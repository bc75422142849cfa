// memory_label.h - the two words that label an object of the service manager core in memory,
// so that a process dump shows what a block was and whether it was destroyed.
//
// MemoryLabel2<Tag, Second> holds the class tag, then the second word ('ULM_' unless given).
// As a first base it is written before anything else of the object is built, and as the last
// step of the object's destruction each word is replaced by its value XOR 0xFEFEFEFE. A copy
// carries its own label, written afresh; assignment leaves the label alone. MemoryLabel<Tag> is
// the one-word form. ulm::detail::tag<Tag> is the label base of the core's classes.
// The words are for a debugger; the program never reads them to decide anything.
// Thread safety: written only by the constructor and the destructor of their object.

#pragma once

#include <cstdint>

namespace tarvik::helpers {

inline constexpr uint32_t kUlmLabelWord = 0x554c4d5f;        // 'ULM_'
inline constexpr uint32_t kDestroyedLabelMask = 0xFEFEFEFE;  // XOR-ed in when the object goes

namespace detail {
// Volatile: stores into an object whose lifetime ends would otherwise be dropped as dead.
inline void FlipLabelWord(uint32_t& word) noexcept {
  volatile uint32_t* target = &word;
  *target = *target ^ kDestroyedLabelMask;
}
}  // namespace detail

template <uint32_t Tag, uint32_t Second = kUlmLabelWord>
class MemoryLabel2 {
 public:
  MemoryLabel2() noexcept = default;
  MemoryLabel2(const MemoryLabel2&) noexcept {}
  MemoryLabel2& operator=(const MemoryLabel2&) noexcept { return *this; }
  ~MemoryLabel2() {
    detail::FlipLabelWord(words_[0]);
    detail::FlipLabelWord(words_[1]);
  }

  // For tests and debugging aids: where the two words lie.
  const uint32_t* LabelWords() const noexcept { return words_; }

 private:
  uint32_t words_[2] = {Tag, Second};
};

template <uint32_t Tag>
class MemoryLabel {
 public:
  MemoryLabel() noexcept = default;
  MemoryLabel(const MemoryLabel&) noexcept {}
  MemoryLabel& operator=(const MemoryLabel&) noexcept { return *this; }
  ~MemoryLabel() { detail::FlipLabelWord(word_); }

  const uint32_t* LabelWords() const noexcept { return &word_; }

 private:
  uint32_t word_ = Tag;
};

}  // namespace tarvik::helpers

namespace ulm::detail {

template <uint32_t Tag>
using tag = tarvik::helpers::MemoryLabel2<Tag>;

}  // namespace ulm::detail
