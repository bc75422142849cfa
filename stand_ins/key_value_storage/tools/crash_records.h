// crash_records.h - the records that the crash-safety child writes and its parent checks.
//
// Record N is named "record/N" and holds RecordData(N): a length and bytes that follow from N
// alone, so that any torn or misplaced write shows. The record "last" holds the decimal index of
// the highest record of the last committed transaction.

#pragma once

#include <cstdint>
#include <string>

#include "kvs/key_value_database.h"
#include "oru/result.h"

namespace crash_records {

// What the commit that starts at record n holds: `count` records, in a transaction that also
// updates "last", or one record on its own.
struct Commit {
  unsigned long count;
  bool transaction;
};
inline Commit CommitAt(unsigned long n) {
  const bool transaction = n % 2 == 1;
  return {transaction ? 1 + n % 5 : 1, transaction};
}

inline std::string RecordName(unsigned long n) {
  return "record/" + std::to_string(n);
}

inline std::string RecordData(unsigned long n) {
  std::string data(16 + (n * 7919) % 1500, '\0');
  uint32_t x = static_cast<uint32_t>(n) * 2654435761u + 1;
  for (char& c : data) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  return data;
}

inline kvs::ByteRange Range(const std::string& text) {
  const auto* first = reinterpret_cast<const uint8_t*>(text.data());
  return {first, first + text.size()};
}

inline constexpr const char* kLastName = "last";

inline bool InsertText(kvs::KeyValueDatabase* database, const std::string& name,
                       const std::string& data) {
  const kvs::ByteRange key = Range(name), value = Range(data);
  kvs::record_handle_t handle = 0;
  return database->Insert(&key, &value, &handle) == 0;
}

inline bool UpdateLast(kvs::KeyValueDatabase* database, unsigned long n) {
  const std::string name = kLastName, data = std::to_string(n);
  const kvs::ByteRange key = Range(name), value = Range(data);
  const oru::ResultCode updated = database->Update(&key, &value);
  if (updated != oru::kResultNotFound) return updated == 0;
  kvs::record_handle_t handle = 0;
  return database->Insert(&key, &value, &handle) == 0;
}

}  // namespace crash_records
