// exception.h - oru::Exception, the framework's exception with its source position, and the
// template that gives every concrete class its what, Rethrow and Clone.
//
// An exception carries the source file and line of its throw site, a wide description and
// optionally the exception that caused it, held as its own Clone: copying an exception clones
// the nested one, so chains can be copied and thrown independently. The description keeps the
// allocator it was built with; copies keep it too.
// GetDisplayText shows an exception in a trace: what, " - ", the description, ". At ", the file,
// "(", the line, ") ".
// Every concrete class derives from ExceptionBase<itself, its base> and names its what text as
// kWhat; Rethrow then throws a copy of the dynamic type, and Clone makes one with global new.
// Exception classes cross module boundaries, so they have default visibility.
// Thread safety: an exception belongs to the thread that throws and handles it.

#pragma once

#include <cstdint>
#include <exception>
#include <memory>

#include "oru/types/basic_string.h"
#include "oru/visibility.h"

namespace oru {

class ORU_VISIBLE Exception : public std::exception {
 public:
  using string_type = types::basic_string_t<char16_t>;

  Exception(const char* file, int32_t line, string_type description);
  // No source position yet: the throw site records it with SetLocation (see ORU_THROW).
  explicit Exception(string_type description);
  Exception(const Exception& other);
  Exception& operator=(const Exception&) = delete;
  ~Exception() override;

  // A new string: for this class a copy of the description, with its allocator.
  [[nodiscard]] virtual string_type GetDescription() const;
  // Throws a copy of the dynamic type.
  [[noreturn]] virtual void Rethrow() const = 0;
  // A heap copy of the dynamic type (global new), nested exception included.
  [[nodiscard]] virtual Exception* Clone() const = 0;

  // what, " - ", GetDescription, ". At ", the file, "(", the line, ") ". Throws oru::bad_cast
  // when what or the file is no valid multibyte text.
  [[nodiscard]] string_type GetDisplayText() const;

  const char* GetFile() const noexcept { return file_; }
  int32_t GetLine() const noexcept { return line_; }
  void SetLocation(const char* file, int32_t line) noexcept {
    file_ = file;
    line_ = line;
  }
  // The description as given, without what a class adds to it.
  const string_type& description() const noexcept { return description_; }

  // The exception that caused this one, or null.
  const Exception* GetNested() const noexcept { return nested_.get(); }
  // Keeps a Clone of the cause (replacing an earlier one).
  void SetNested(const Exception& nested);

 private:
  const char* file_ = nullptr;
  int32_t line_ = 0;
  string_type description_;
  std::unique_ptr<Exception> nested_;
};

// what, Rethrow and Clone of a concrete class Self that derives from Base.
template <class Self, class Base>
class ORU_VISIBLE ExceptionBase : public Base {
 public:
  using Base::Base;

  const char* what() const noexcept override { return Self::kWhat; }
  [[noreturn]] void Rethrow() const override { throw static_cast<const Self&>(*this); }
  [[nodiscard]] Exception* Clone() const override {
    return new Self(static_cast<const Self&>(*this));
  }
};

namespace detail {
// Appends the value in decimal, with "-" when negative.
void AppendDecimal(types::wstring_t& text, int64_t value);

template <class E>
[[noreturn]] void ThrowAt(E exception, const char* file, int32_t line) {
  exception.SetLocation(file, line);
  throw exception;
}
}  // namespace detail

}  // namespace oru

// Throws the exception given (a constructor call) with the file and line of the throw site.
#define ORU_THROW(...) ::oru::detail::ThrowAt(__VA_ARGS__, __FILE__, __LINE__)
