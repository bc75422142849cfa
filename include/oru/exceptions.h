// exceptions.h - the framework's exception classes: a failure with or without a result code.
//
// RuntimeError and CheckFailedException carry no code. ResultCodeException adds one and
// describes itself as the description, ": " (when there is one), "0x" and the code in eight
// lower-case hexadecimal digits, " (", the framework's message of the code and ")". Its
// descendants differ only in what they are (their what text) and where they are thrown:
//   SystemException             a failed platform call or locator request
//   BadQueryInterfaceException  a failed interface query cast
//   CheckResultFailedException  a checked call returned a failure code
//   InvalidResultException      a storage value access failed
// Thread safety: an exception belongs to the thread that throws and handles it.

#pragma once

#include "oru/exception.h"
#include "oru/result_code.h"

namespace oru {

class ORU_VISIBLE RuntimeError : public ExceptionBase<RuntimeError, Exception> {
 public:
  static constexpr char kWhat[] = "RuntimeError";
  using ExceptionBase::ExceptionBase;
};

class ORU_VISIBLE CheckFailedException : public ExceptionBase<CheckFailedException, Exception> {
 public:
  static constexpr char kWhat[] = "CheckFailedException";
  using ExceptionBase::ExceptionBase;
};

class ORU_VISIBLE ResultCodeException : public ExceptionBase<ResultCodeException, Exception> {
 public:
  static constexpr char kWhat[] = "ResultCodeException";

  ResultCodeException(const char* file, int32_t line, string_type description, ResultCode code)
      : ExceptionBase(file, line, std::move(description)), code_(code) {}
  ResultCodeException(string_type description, ResultCode code)
      : ExceptionBase(std::move(description)), code_(code) {}

  [[nodiscard]] string_type GetDescription() const override;

  ResultCode GetResultCode() const noexcept { return code_; }
  void SetResultCode(ResultCode code) noexcept { code_ = code; }

 private:
  ResultCode code_;
};

class ORU_VISIBLE SystemException : public ExceptionBase<SystemException, ResultCodeException> {
 public:
  static constexpr char kWhat[] = "SystemException";
  using ExceptionBase::ExceptionBase;
};

class ORU_VISIBLE BadQueryInterfaceException
    : public ExceptionBase<BadQueryInterfaceException, ResultCodeException> {
 public:
  static constexpr char kWhat[] = "BadQueryInterfaceException";
  using ExceptionBase::ExceptionBase;
};

class ORU_VISIBLE CheckResultFailedException
    : public ExceptionBase<CheckResultFailedException, ResultCodeException> {
 public:
  static constexpr char kWhat[] = "CheckResultFailedException";
  using ExceptionBase::ExceptionBase;
};

class ORU_VISIBLE InvalidResultException
    : public ExceptionBase<InvalidResultException, ResultCodeException> {
 public:
  static constexpr char kWhat[] = "InvalidResultException";
  using ExceptionBase::ExceptionBase;
};

}  // namespace oru
