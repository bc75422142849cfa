// storage_factory.cpp - argument checks and the database object around an opened store.

#include "stand_ins/key_value_storage/storage_factory.h"

#include <algorithm>
#include <new>

#include "oru/result.h"
#include "oru/trace_stream.h"
#include "stand_ins/key_value_storage/database.h"

namespace stand_in::key_value_storage {

// Turns a path into a database object: both public opens go through Open, which checks the
// arguments, has the derived OpenStore make the store and wraps it in a Database that is given the
// tracer kept here. Failures come back as result codes.
StorageFactory::StorageFactory(oru::IServiceLocator* locator) {
  // Traces are welcome, not needed: a locator without a tracer leaves the module silent.
  if (locator) (void)locator->GetInterface(oru::ITracer::kIid, 0, tracer_.put_void());
}

oru::ResultCode StorageFactory::OpenPrimary(const oru::types::wstring_t& path,
                                            kvs::KeyValueDatabase** out) noexcept {
  return Open(path, false, out);
}

oru::ResultCode StorageFactory::OpenSecondary(const oru::types::wstring_t& path,
                                              kvs::KeyValueDatabase** out) noexcept {
  return Open(path, true, out);
}

oru::ResultCode StorageFactory::Open(const oru::types::wstring_t& path, bool read_only,
                                     kvs::KeyValueDatabase** out) noexcept {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  // Declared outside the try block so that the trace after the handlers can still read what
  // OpenStore wrote before it failed or threw.
  std::string error;
  std::string label;
  oru::ResultCode code = 0;
  try {
    // Copied by length, not up to the first zero, so that the check below sees the whole path.
    const std::u16string wide(path.data(), path.size());
    // A zero inside would cut the path short and name another file.
    if (std::find(wide.begin(), wide.end(), u'\0') != wide.end()) {
      return oru::kResultInvalidPathName;
    }
    std::unique_ptr<RecordStore> store;
    code = OpenStore(wide, read_only, &store, &label, &error);
    if (oru::Succeeded(code)) {
      oru::objptr_t<Database> database(
          new Database(std::move(store), read_only, tracer_.get(), label));
      *out = database.detach();
      return oru::kResultNoError;
    }
  } catch (const std::bad_alloc&) {
    // Open is noexcept, so an exception that got past these handlers would end the process.
    code = oru::kResultOutOfMemory;
  } catch (...) {
    code = oru::kResultUnknownException;
  }
  // A missing file opened read-only, for example, yields a code but no text, and so no trace.
  if (!error.empty()) {
    oru::Trace(tracer_, oru::kTraceError, read_only ? "OpenSecondary" : "OpenPrimary", " of ",
               label, ": ", error, "; ", oru::trace::Result{code});
  }
  return code;
}

}  // namespace stand_in::key_value_storage
