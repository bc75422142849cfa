// crash_records.h - the work that the crash-safety child commits and its parent checks.
//
// Record N is named "record/N" and holds RecordData(N): a length and bytes that follow from N
// alone, so that any torn or misplaced write shows. The record "last" holds the decimal index of
// the highest record of the last committed transaction. The commit that starts at record n is
// CommitAt(n); a transaction also removes the oldest live records (RemovalsFor), so that the
// file stays small however many rounds the test runs. Parent and child compute both from the
// same live set, so the parent knows what the commit in flight at a kill would have done.

#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kvs/key_value_database.h"
#include "oru/result.h"

namespace crash_records {

// Records kept by a transaction; a single insert may pass it until the next transaction.
inline constexpr std::size_t kWindow = 48;

struct Commit {
  unsigned long count;  // records inserted, from n on
  bool transaction;     // with removals and "last", in one transaction
  // After it: an insert rolled back, the database released and opened again; the handle of
  // that insert must not come again.
  bool rollback_and_reopen;
};

inline Commit CommitAt(unsigned long n) {
  const bool transaction = n % 2 == 1;
  return {transaction ? 1 + n % 5 : 1, transaction, n % 5 == 2};
}

// The oldest live records that a transaction of `count` inserts removes.
inline std::vector<unsigned long> RemovalsFor(const std::set<unsigned long>& live,
                                              unsigned long count) {
  std::vector<unsigned long> removed;
  for (auto it = live.begin(); it != live.end() && live.size() - removed.size() + count > kWindow;
       ++it) {
    removed.push_back(*it);
  }
  return removed;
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
                       const std::string& data, kvs::record_handle_t* handle) {
  const kvs::ByteRange key = Range(name), value = Range(data);
  return database->Insert(&key, &value, handle) == 0;
}

inline bool RemoveText(kvs::KeyValueDatabase* database, const std::string& name) {
  const kvs::ByteRange key = Range(name);
  return database->Remove(&key) == 0;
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
