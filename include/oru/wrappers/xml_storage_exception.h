// xml_storage_exception.h - a failed storage access on a node that knows where it stands in its
// XML text: the result code, the description, and the node's row and column.
//
// It names itself "XmlStorageException", but a rethrown or cloned copy is an
// InvalidResultException with the same description and code: the row and column travel in the
// description, and only the exception first thrown carries them as numbers. So every nested
// storage error in a chain is an InvalidResultException.
// Thread safety: an exception belongs to the thread that throws and handles it.

#pragma once

#include <cstdint>

#include "oru/exceptions.h"

namespace oru::wrappers {

class ORU_VISIBLE XmlStorageException : public InvalidResultException {
 public:
  static constexpr char kWhat[] = "XmlStorageException";

  XmlStorageException(const char* file, int32_t line, string_type description, ResultCode code,
                      uint32_t row, uint32_t column)
      : InvalidResultException(file, line, std::move(description), code),
        row_(row),
        column_(column) {}

  // Rethrow and Clone stay InvalidResultException's.
  const char* what() const noexcept override { return kWhat; }

  uint32_t GetRow() const noexcept { return row_; }
  uint32_t GetColumn() const noexcept { return column_; }

 private:
  uint32_t row_;
  uint32_t column_;
};

}  // namespace oru::wrappers
