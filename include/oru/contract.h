// contract.h - the contract violations: a broken precondition, invariant or postcondition.
//
// This library never throws them; the catch-all recognises them (codes 0x80000073, 0x80000074,
// 0x80000075) so that a component that does is reported as such.
// Thread safety: an exception belongs to the thread that throws and handles it.

#pragma once

#include "oru/exception.h"

namespace oru::contract {

class ORU_VISIBLE RequireViolation : public ExceptionBase<RequireViolation, Exception> {
 public:
  static constexpr char kWhat[] = "RequireViolation";
  using ExceptionBase::ExceptionBase;
};

class ORU_VISIBLE InvariantViolation : public ExceptionBase<InvariantViolation, Exception> {
 public:
  static constexpr char kWhat[] = "InvariantViolation";
  using ExceptionBase::ExceptionBase;
};

class ORU_VISIBLE EnsureViolation : public ExceptionBase<EnsureViolation, Exception> {
 public:
  static constexpr char kWhat[] = "EnsureViolation";
  using ExceptionBase::ExceptionBase;
};

}  // namespace oru::contract
