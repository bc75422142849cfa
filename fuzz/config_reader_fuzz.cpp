// config_reader_fuzz.cpp - any bytes as a service configuration file, read from a data storage
// and from the file system, and once more as the inside of a component element, so that the
// attribute rules are reached without a corpus. Every failure must be one of the reader's
// exceptions, which the catch-all turns into a failure code; every record read must keep the
// reader's promises (a class id and a key, a name, an md5 of 32 lower-case digits or none, a
// relative module that stays inside its storage). Any crash, leak, sanitizer report or broken
// promise aborts.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <typeinfo>

#include "helpers/common/path.h"
#include "oru/catch_all.h"
#include "oru/exception.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "stand_ins/host/data_storage.h"
#include "stand_ins/host/tracer.h"
#include "stand_ins/service_module/xml/xml_storage_factory.h"
#include "ulmgr/src/config_parser/config.h"

namespace {

using oru::objptr_t;
using ulm::detail::ComponentRecord;
using ulm::detail::ComponentRecords;
using ulm::detail::Config;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Fixture {
  Fixture() : tracer(oru::kTraceVerbose) {
    using stand_in::service_module::XmlStorageFactory;
    oru::Object<XmlStorageFactory, oru::SimpleObjectFactory>* made = nullptr;
    Check(oru::SimpleObjectFactory::CreateObject<XmlStorageFactory>(&made) == 0);
    factory = objptr_t<oru::IXmlStorageFactory>::attach(made);
    std::string pattern = "/tmp/config-reader-fuzz-XXXXXX";
    Check(::mkdtemp(pattern.data()) != nullptr);
    native = pattern + "/fuzz.ulm";
    for (char c : native) wide.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
  }

  stand_in::host::Tracer tracer;
  objptr_t<oru::IXmlStorageFactory> factory;
  std::string native;
  oru::types::wstring_t wide;
};

bool IsLowerHex(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
}

void CheckRecord(const ComponentRecord& record, bool in_storage) {
  Check(record.clsid != 0 && record.service_key != 0 && !record.name.empty());
  Check(record.md5.empty() || record.md5.size() == 32);
  for (char16_t c : record.md5) Check(IsLowerHex(c));
  Check(!record.module.empty());
  for (const auto& interface_info : record.interfaces) Check(interface_info.iid != 0);
  for (uint32_t key : record.dependencies) Check(key != 0);
  if (in_storage) {
    Check(!tarvik::helpers::Path::IsAbsolute(record.module));
    Check(!(record.module.size() >= 2 && record.module[0] == u'.' && record.module[1] == u'.' &&
            (record.module.size() == 2 || record.module[2] == u'\\')));
  }
}

// Runs a read; a throw must be one of the reader's and convert into a failure code.
template <class Read>
void Run(Read read, const ComponentRecords& out, bool in_storage) {
  try {
    read();
  } catch (const oru::Exception&) {
    Check(oru::Failed(oru::ManageExceptionSilently()));
  } catch (const std::bad_cast&) {
    Check(oru::Failed(oru::ManageExceptionSilently()));
  } catch (const std::bad_alloc&) {
    Check(oru::Failed(oru::ManageExceptionSilently()));
  } catch (...) {
    std::abort();
  }
  // What was appended before a failure is whole, too.
  for (const ComponentRecord& record : out) CheckRecord(record, in_storage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture* const fixture = new Fixture;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  for (const std::string& text : {bytes, "<ulm><component " + bytes + "</ulm>"}) {
    const auto storage = stand_in::host::MemoryDataStorage::Create();
    storage->AddFile(u"fuzz.ulm", text);
    ComponentRecords out;
    const Config::StorageContext context{&fixture->tracer, &out, fixture->factory.get(),
                                         storage.get(), nullptr};
    Run([&] { Config::ParseStorage(context, true); }, out, true);
  }
  {
    FILE* file = std::fopen(fixture->native.c_str(), "wb");
    Check(file != nullptr);
    Check(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    Check(std::fclose(file) == 0);
    ComponentRecords out;
    const Config::Context context{&fixture->tracer, fixture->factory.get()};
    Run([&] { (void)Config::ParseFile(fixture->wide, context, false, out); }, out, false);
  }
  fixture->tracer.Clear();
  return 0;
}
