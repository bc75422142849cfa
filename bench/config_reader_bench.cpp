// config_reader_bench.cpp - the configuration reader over a folder of 50 files of 20 components
// each, against pugixml alone reading the same files and every attribute the reader reads; and
// the two steps before the records, so that the figures show where the difference goes: the
// folder listing, and opening the files as XML storages against loading them with pugixml.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oru/itracer.h"
#include "oru/object.h"
#include "oru/objptr.h"
#include "oru/text_conversion.h"
#include "stand_ins/host/tracer.h"
#include "stand_ins/service_module/xml/xml_storage_factory.h"
#include "ulmgr/src/config_parser/config.h"

namespace {

namespace fs = std::filesystem;
using ulm::detail::ComponentRecords;
using ulm::detail::Config;
using ulm::detail::PathList;

// Generates 50 configuration files in one temporary folder and times three nested stages over
// them: listing the folder, opening the files, and reading them into records. The folder is made
// on the first call of TheFolder() and shared by all six cases, so both sides of a pair work on
// the same bytes. The reader's cases take the wide form of its path and the pugixml cases the
// native form. Read_Ours counts its records on every pass, so a short read is reported as an error
// and not as a fast time.
constexpr int kFiles = 50;
constexpr int kComponents = 20;

std::string File(int file) {
  std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ulm>\n";
  for (int c = 0; c < kComponents; ++c) {
    // Numbers run on across the files, so no two components share a key. File 2, component 3 gives
    // i = 43: service_key "65579", autostart "false" since 43 % 7 is 1, and clsid "0x20000043",
    // whose digits are made in decimal but read as hexadecimal because of the prefix.
    const int i = file * kComponents + c;
    const std::string n = std::to_string(i);
    text += "  <component service_key=\"" + std::to_string(0x10000 + i) + "\" clsid=\"0x" +
            std::to_string(20000000 + i) + "\" name=\"Service number " + n +
            "\" module=\"modules\\service_" + n +
            "\" category=\"base\" timeout=\"-1\" autostart=\"" + (i % 7 == 0 ? "true" : "false") +
            "\" settings_type_id=\"" + std::to_string(0x7e000000 + i) +
            "\" md5=\"0123456789abcdef0123456789ABCDEF\">\n";
    // One interface has a name and the next has none, so both sides also meet the absent
    // attribute.
    text += "    <interface iid=\"" + std::to_string(0x30000000 + i) + "\" name=\"IService" + n +
            "\"/>\n";
    text += "    <interface iid=\"" + std::to_string(0x40000000 + i) + "\"/>\n";
    // Each component depends on the next one, across file borders too. The last, i = 999, names
    // key 66536, which no component declares.
    text += "    <depends service_key=\"" + std::to_string(0x10000 + (i + 1)) + "\"/>\n";
    text += "  </component>\n";
  }
  return text + "</ulm>\n";
}

// The folder of the files, made once and removed at exit.
class Folder {
 public:
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "config-reader-bench-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, hence the writable string.
    if (!::mkdtemp(pattern.data())) std::abort();
    native_ = pattern;
    for (int f = 0; f < kFiles; ++f) {
      // The stream is a temporary, so the file is flushed and closed by the end of the statement.
      std::ofstream(native_ + "/services_" + std::to_string(f) + ".ulm") << File(f);
    }
    // The 51st entry, which a listing has to filter out.
    std::ofstream(native_ + "/readme.txt") << "not a configuration file\n";
    // Widens byte by byte, which is right only while the temporary path is ASCII. "/tmp/x" becomes
    // "\tmp\x", the separator form that the reader is given.
    for (char c : native_) wide_.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
  }
  // Runs at exit; the error_code overload keeps a failed removal from throwing out of a
  // destructor.
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(native_, ignored);
  }
  const std::string& native() const { return native_; }
  const oru::types::wstring_t& wide() const { return wide_; }

 private:
  std::string native_;
  oru::types::wstring_t wide_;
};

const Folder& TheFolder() {
  static const Folder folder;
  return folder;
}

// Called before the timed loops, so making the factory is not part of a figure.
oru::objptr_t<oru::IXmlStorageFactory> Factory() {
  using stand_in::service_module::XmlStorageFactory;
  oru::Object<XmlStorageFactory, oru::SimpleObjectFactory>* made = nullptr;
  if (oru::SimpleObjectFactory::CreateObject<XmlStorageFactory>(&made) != 0) std::abort();
  return oru::objptr_t<oru::IXmlStorageFactory>::attach(made);
}

// Both sides list the folder the same way: names that end in ".ulm", sorted.
std::vector<std::string> ListBase(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".ulm") {
      files.push_back(entry.path().string());
    }
  }
  // The directory iterator promises no order. Sorting by characters puts services_10.ulm before
  // services_2.ulm.
  std::sort(files.begin(), files.end());
  return files;
}

// Makes the baseline pay for the conversion to wide text as well. An absent attribute has an empty
// value in pugixml and adds 0, as does text that does not decode.
size_t Wide(pugi::xml_node node, const char* name) {
  const char* value = node.attribute(name).value();
  oru::types::wstring_t text;
  if (oru::DecodeMultiByte(value, value + std::strlen(value), text) != 0) return 0;
  return text.size();
}

void Read_Ours(benchmark::State& state) {
  // A tracer that takes none of the reader's records (levels 700 and 800).
  stand_in::host::Tracer tracer(oru::kTraceWarning);
  const auto factory = Factory();
  const Config::Context context{&tracer, factory.get()};
  PathList paths;
  paths.push_back(TheFolder().wide());
  for (auto _ : state) {
    // A new list for each pass, so building and freeing the 1000 records are both timed.
    ComponentRecords records;
    if (!Config::ParsePaths(paths, context, true, nullptr, records) ||
        records.size() != kFiles * kComponents) {
      state.SkipWithError("the files do not read");
      return;
    }
    benchmark::DoNotOptimize(records.data());
  }
}

void Read_Base(benchmark::State& state) {
  for (auto _ : state) {
    // The sum gives each value read a use, so the compiler cannot drop the lookups.
    uint64_t sum = 0;
    for (const std::string& file : ListBase(TheFolder().native())) {
      pugi::xml_document document;
      if (!document.load_file(file.c_str())) {
        state.SkipWithError("the files do not read");
        return;
      }
      for (pugi::xml_node component : document.document_element().children()) {
        // The last two attributes are not in the generated files: the lookup runs through the
        // whole attribute list and yields 0.
        sum += component.attribute("service_key").as_uint() +
               component.attribute("clsid").as_uint() +
               component.attribute("settings_type_id").as_uint() +
               component.attribute("settings_iface_id").as_uint() +
               component.attribute("construct_iface_id").as_uint();
        sum += Wide(component, "name") + Wide(component, "module") + Wide(component, "category") +
               Wide(component, "md5");
        // "-1" becomes the largest 64-bit value; adding it wraps, which is defined for unsigned
        // types, and lowers the sum by 1.
        sum += static_cast<uint64_t>(component.attribute("timeout").as_int());
        sum += std::strlen(component.attribute("autostart").value()) +
               std::strlen(component.attribute("kind").value()) +
               std::strlen(component.attribute("tracer_prefix").value());
        // Interfaces and dependencies go through the same lines; whichever of iid and service_key
        // is absent counts as 0.
        for (pugi::xml_node child : component.children()) {
          sum += child.attribute("iid").as_uint() + child.attribute("service_key").as_uint();
          sum += Wide(child, "name");
        }
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}

void List_Ours(benchmark::State& state) {
  PathList paths;
  paths.push_back(TheFolder().wide());
  for (auto _ : state) {
    PathList files;
    Config::CollectPaths(paths, nullptr, files);
    benchmark::DoNotOptimize(files.data());
  }
}

void List_Base(benchmark::State& state) {
  for (auto _ : state) {
    const std::vector<std::string> files = ListBase(TheFolder().native());
    benchmark::DoNotOptimize(files.data());
  }
}

void Open_Ours(benchmark::State& state) {
  const auto factory = Factory();
  PathList paths, files;
  paths.push_back(TheFolder().wide());
  // Listed once before the loop, so that only the opening is timed.
  Config::CollectPaths(paths, nullptr, files);
  for (auto _ : state) {
    for (const auto& file : files) {
      // The storage is released at the end of each round, inside the timing, just as Open_Base
      // destroys its document there.
      const oru::objptr_t<oru::IStorage> root = Config::OpenXmlStorage(file, factory.get());
      benchmark::DoNotOptimize(root.get());
    }
  }
}

void Open_Base(benchmark::State& state) {
  const std::vector<std::string> files = ListBase(TheFolder().native());
  for (auto _ : state) {
    for (const std::string& file : files) {
      pugi::xml_document document;
      benchmark::DoNotOptimize(document.load_file(file.c_str()));
    }
  }
}

}  // namespace

// These names replace the function names, in which the ratio report would find no "/ours". The
// counts in them are plain text and have to follow kFiles, kComponents and the extra readme.txt.
BENCHMARK(Read_Ours)->Name("read_50_files_of_20/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Read_Base)->Name("read_50_files_of_20/base")->Unit(benchmark::kMicrosecond);
BENCHMARK(List_Ours)->Name("list_folder_of_51/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(List_Base)->Name("list_folder_of_51/base")->Unit(benchmark::kMicrosecond);
BENCHMARK(Open_Ours)->Name("open_50_files/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(Open_Base)->Name("open_50_files/base")->Unit(benchmark::kMicrosecond);
