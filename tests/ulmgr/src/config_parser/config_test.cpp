// config_test.cpp - which files the reader reads, from folders, file lists and data storages, and
// how it fails when it cannot.

#include "ulmgr/src/config_parser/config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "oru/result.h"
#include "platform/fault_injection.h"
#include "stand_ins/host/data_storage.h"
#include "tests/ulmgr/src/config_parser/config_reader.h"

namespace oru_test {
namespace {

using stand_in::host::MemoryDataStorage;
using ulm::detail::IsFileNameInList;

// Runs the configuration reader over files on disk and over a data storage, and compares what it
// collects, parses, traces and throws with exact texts. Texts and Files write the test's folder as
// "@", so the expected values do not depend on where the tests run. ConfigFiles writes its files
// in the constructor, and the tests then pass paths to CollectPaths, ParsePaths or ParseFile;
// StorageFiles starts without files, and a test adds what it needs before Read. Failures come back
// from FailureOf as one line that often holds a line number of the reader, so moving code there
// can change the expected texts.
std::vector<std::string> Texts(const PathList& paths, const std::u16string& folder) {
  std::vector<std::string> texts;
  for (const auto& path : paths) {
    const std::string text = Narrow(path);
    const std::string base = Narrow(W(folder));
    // rfind with position 0 is a test for a prefix. With the folder "F", the path "F\a.ulm"
    // becomes "@\a.ulm", and a path outside the folder stays as it is.
    texts.push_back(text.rfind(base, 0) == 0 ? "@" + text.substr(base.size()) : text);
  }
  return texts;
}

// Goes by records, not files: a file with two components would appear twice, and a file without
// components not at all.
std::vector<std::string> Files(const ComponentRecords& records, const std::u16string& folder) {
  PathList files;
  for (const ComponentRecord& record : records) files.push_back(record.config_file);
  return Texts(files, folder);
}

// The constructor runs before each test body, so the tests start from these files. Some tests then
// overwrite one of them with WriteConfig.
class ConfigFiles : public ConfigReaderTest {
 protected:
  ConfigFiles() {
    // A folder with three configuration files, one other file and a folder
    // whose name looks like a configuration file.
    WriteConfig("a.ulm", R"(<component clsid="1"/>)");
    // By character code "B" sorts before "a", so the expected order a.ulm, B.ULM shows an order
    // without case, and the upper-case extension must be accepted too.
    WriteConfig("B.ULM", R"(<component clsid="2"/>)");
    WriteConfig("ulm.config", R"(<component clsid="3"/>)");
    WriteConfig("x.xml", R"(<component clsid="4"/>)");
    // The folder must exist before inner.ulm can be written into it.
    std::filesystem::create_directory(folder_.native() + "/d.ulm");
    WriteConfig("d.ulm/inner.ulm", R"(<component clsid="5"/>)");
  }

  // A null filter lets through all configuration files of a folder, while an empty list lets
  // through none.
  std::vector<std::string> Collect(const std::vector<std::u16string>& paths,
                                   const PathList* filter = nullptr) {
    PathList out;
    Config::CollectPaths(Paths(paths), filter, out);
    return Texts(out, Folder());
  }
};

TEST_F(ConfigFiles, AFolderGivesItsConfigurationFilesInOrderWithoutSubfolders) {
  // Three entries are missing from the result for different reasons: x.xml has the wrong name,
  // d.ulm is a folder, and d.ulm\inner.ulm lies below it.
  EXPECT_EQ(Collect({Folder()}),
            (std::vector<std::string>{"@\\a.ulm", "@\\B.ULM", "@\\ulm.config"}));
  // A trailing separator is not doubled.
  EXPECT_EQ(Collect({Folder() + u"\\"}).front(), "@\\a.ulm");
}

TEST_F(ConfigFiles, AFileNamedExplicitlyIsReadWhateverItsName) {
  // The result follows the order of the arguments and keeps duplicates: a.ulm comes once from the
  // folder and once more from its own path.
  EXPECT_EQ(
      Collect({Path("x.xml"), Folder(), Path("a.ulm")}),
      (std::vector<std::string>{"@\\x.xml", "@\\a.ulm", "@\\B.ULM", "@\\ulm.config", "@\\a.ulm"}));
  // The same file that the folder listing leaves out is taken when it is named.
  EXPECT_EQ(Collect({Path("d.ulm\\inner.ulm")}), (std::vector<std::string>{"@\\d.ulm\\inner.ulm"}));
}

TEST_F(ConfigFiles, AFilterKeepsTheFilesOfItsNames) {
  // The filter also lists x.xml, yet the folder does not give it: a file found in a folder must
  // have a configuration file's name and be in the filter.
  const PathList filter = Paths({u"A.ULM", u"x.xml"});
  EXPECT_EQ(Collect({Folder()}, &filter), (std::vector<std::string>{"@\\a.ulm"}));
  // An explicit file passes by its name alone, and the folder part does not count.
  EXPECT_EQ(Collect({Path("x.xml"), Path("B.ULM")}, &filter),
            (std::vector<std::string>{"@\\x.xml"}));
  // An empty list is a filter that nothing passes, unlike the null pointer that Collect passes by
  // default.
  const PathList none;
  EXPECT_TRUE(Collect({Folder()}, &none).empty());
}

TEST(FileNameList, ComparesTheFileNameWithoutCase) {
  // The second name has letters outside ASCII, so the comparison must ignore case for these as
  // well.
  const PathList list = Paths({u"a.ulm", u"Ünï.ULM"});
  // Both separators end the folder part: "C:\cfg/A.Ulm" is compared as "A.Ulm".
  EXPECT_TRUE(IsFileNameInList(list, W(u"C:\\cfg/A.Ulm")));
  EXPECT_TRUE(IsFileNameInList(list, W(u"ünÏ.ulm")));
  EXPECT_TRUE(IsFileNameInList(list, W(u"a.ulm")));
  // After a trailing separator the file name is empty, and an empty name is not in this list.
  EXPECT_FALSE(IsFileNameInList(list, W(u"a.ulm\\")));
  // The whole name must match; ending with a listed name is not enough.
  EXPECT_FALSE(IsFileNameInList(list, W(u"xa.ulm")));
  EXPECT_FALSE(IsFileNameInList(PathList(), W(u"a.ulm")));
}

TEST_F(ConfigFiles, ParsePathsReadsEveryFileAndSaysWhetherAComponentWasMet) {
  // Set before the call, because the lines compared below are traced while it runs.
  tracer_.SetThreshold(oru::kTraceProgress);
  ComponentRecords out;
  EXPECT_TRUE(Config::ParsePaths(Paths({Folder()}), context(), true, nullptr, out));
  EXPECT_EQ(Files(out, Folder()),
            (std::vector<std::string>{"@\\a.ulm", "@\\B.ULM", "@\\ulm.config"}));
  EXPECT_EQ(Traces(oru::kTraceProgress),
            (std::vector<std::string>{"Parsing: @\\a.ulm", "Parsing: @\\B.ULM",
                                      "Parsing: @\\ulm.config"}));

  // The file is read without error but has no component, so the result is false. An empty list of
  // paths gives false as well, where ParseStorage throws when it finds no component.
  WriteConfig("empty.ulm", "<settings/>");
  ComponentRecords none;
  EXPECT_FALSE(Config::ParsePaths(Paths({Path("empty.ulm")}), context(), true, nullptr, none));
  EXPECT_FALSE(Config::ParsePaths(PathList(), context(), true, nullptr, none));
  EXPECT_TRUE(none.empty());
}

TEST_F(ConfigFiles, EachFileStartsWithTheCallersSwitch) {
  // The switch goes off between the two components, so the second record differs from the first,
  // and B.ULM shows whether the change leaks into the next file.
  WriteConfig("a.ulm", R"(<component clsid="1"/><disable_dependencies/><component clsid="2"/>)");
  WriteConfig("B.ULM", R"(<component clsid="3"/>)");
  for (const bool initial : {true, false}) {
    ComponentRecords out;
    // Keeps out the constructor's ulm.config, which would add a fourth record.
    const PathList filter = Paths({u"a.ulm", u"b.ulm"});
    ASSERT_TRUE(Config::ParsePaths(Paths({Folder()}), context(), initial, &filter, out));
    // An assertion that ends the test, since the lines below index the three records.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].dependencies_enabled, initial);
    EXPECT_FALSE(out[1].dependencies_enabled);
    // With an initial value of true, a.ulm ends with the switch off and B.ULM must still start
    // with it on.
    EXPECT_EQ(out[2].dependencies_enabled, initial);
  }
}

TEST_F(ConfigFiles, ModulePathsAreRelativeToTheFolderOfTheirFile) {
  // From the folder "@\d.ulm", "..\lib\svc" goes up to "@", which gives "@\lib\svc" and then
  // "@\lib\svc.dll".
  WriteConfig("d.ulm/inner.ulm", R"(<component clsid="5" module="..\lib\svc"/>)");
  ComponentRecords out;
  ASSERT_TRUE(Config::ParseFile(W(Path("d.ulm\\inner.ulm")), context(), true, out));
  EXPECT_EQ(Describe(out[0], Folder()),
            "key=0x00000005 clsid=0x00000005 name=Service_0x00000005 module=@\\lib\\svc.dll");
  // A file in the root folder keeps its separator; a file without a folder gives a relative
  // module, and the reader's configuration file is the path as it was given.
  const std::string root_folder = std::filesystem::current_path().string();
  // The working directory belongs to the whole process, so it must be set back before anything can
  // end the test.
  ASSERT_EQ(::chdir(folder_.native().c_str()), 0);
  ComponentRecords relative;
  // The result is kept and asserted only after the return to the old folder: a failed ASSERT_TRUE
  // here would leave the tests that follow in the wrong one.
  const bool found = Config::ParseFile(W(u"a.ulm"), context(), true, relative);
  ASSERT_EQ(::chdir(root_folder.c_str()), 0);
  ASSERT_TRUE(found);
  // The element has no module attribute, so only the extension is left, without the separator that
  // "@\.dll" has.
  EXPECT_EQ(Narrow(relative[0].module), ".dll");
  EXPECT_EQ(Narrow(relative[0].config_file), "a.ulm");
}

TEST_F(ConfigFiles, CollectionFailuresNameThePath) {
  // The link's target is a normal configuration file, so what the reader refuses is the link
  // itself.
  std::filesystem::create_symlink(folder_.native() + "/a.ulm", folder_.native() + "/link.ulm");
  struct Case {
    std::u16string path;
    std::string failure;
  };
  // A missing file, a missing folder and a path that exists but is neither file nor folder give
  // three different results, the last from another line of the reader.
  const Case kCases[] = {
      {Path("missing.ulm"),
       "NamedObjectError at config(117): \"Can't get file type\" '@\\missing.ulm': failed, "
       "File not found (0x80010102)"},
      {Path("missing\\a.ulm"),
       "NamedObjectError at config(117): \"Can't get file type\" '@\\missing\\a.ulm': failed, "
       "Path not found (0x80010103)"},
      {Path("link.ulm"),
       "NamedObjectError at config(131): \"Unknown path in collection\" '@\\link.ulm': failed, "
       "Unexpected (0x80000040)"},
  };
  for (const Case& c : kCases) {
    // A new list for each case, so that the size below counts only the a.ulm that comes before the
    // failing path.
    PathList out;
    EXPECT_EQ(FailureOf(
                  [&] {
                    Config::CollectPaths(Paths({Path("a.ulm"), c.path}), nullptr, out);
                  },
                  Folder()),
              c.failure);
    // What was collected before the failure stays.
    EXPECT_EQ(out.size(), 1u);
  }
  // Symbolic links inside a folder are skipped like folders.
  EXPECT_EQ(Collect({Folder()}),
            (std::vector<std::string>{"@\\a.ulm", "@\\B.ULM", "@\\ulm.config"}));
  PathList out;
  // Called directly, CollectFolder meets the missing folder when it opens it, so the failure
  // differs from the file type failure above.
  EXPECT_EQ(FailureOf([&] { Config::CollectFolder(W(Path("missing")), nullptr, out); }, Folder()),
            "NamedObjectError at config(88): \"Can't open folder\" '@\\missing': failed, Path not "
            "found (0x80010103)");
}

TEST_F(ConfigFiles, AFileThatCannotBeOpenedOrReadStopsTheCall) {
  // The element is never closed, so the file opens but its document cannot be read.
  WriteConfig("bad.ulm", "<component clsid=\"1\"");
  ComponentRecords out;
  // Returns a callable that FailureOf can run. It writes to the shared list, so the records of
  // both calls below add up.
  const auto parse = [&](const char* name) {
    return [this, &out, name] {
      Config::ParsePaths(Paths({Path("a.ulm"), Path(name)}), context(), true, nullptr, out);
    };
  };
  EXPECT_EQ(FailureOf(parse("bad.ulm"), Folder()),
            "NamedObjectError at config(144): \"Can't open xml storage\" '@\\bad.ulm': failed, "
            "Invalid argument (0x80000046)");
  // Hits the second open of the next call: a.ulm opens and gives its record, then B.ULM fails.
  platform::InjectFault(platform::FileOperation::kOpen, 2, 5);
  EXPECT_EQ(FailureOf(parse("B.ULM"), Folder()),
            "NamedObjectError at config(140): \"Can't create IO\" '@\\B.ULM': failed, Access "
            "denied (0x80000045)");
  // Without this, a fault that is still set could reach later tests.
  platform::ClearFaults();
  // The first file's records stay, once per call.
  EXPECT_EQ(Files(out, Folder()), (std::vector<std::string>{"@\\a.ulm", "@\\a.ulm"}));
}

// Data storages: the files that it lists, read as configuration files with the folder "".
class StorageFiles : public ConfigReaderTest {
 protected:
  StorageFiles() : storage_(MemoryDataStorage::Create()) {}

  // The body starts on row 2, after the line of the root element; the positions in failure texts
  // count from there.
  static std::string Document(const std::string& body) {
    return "<config>\n" + body + "\n</config>\n";
  }
  void Add(const std::u16string& name, const std::string& body) {
    storage_->AddFile(name, Document(body));
  }
  // ParseStorage; the records' one-line texts, or what it threw.
  std::string Read(const PathList* filter = nullptr, bool dependencies = true) {
    ComponentRecords out;
    // The context holds plain pointers, so the list, the tracer and the storage must outlive the
    // call.
    const Config::StorageContext storage_context{&tracer_, &out, factory_.get(), storage_.get(),
                                                 filter};
    const std::string failure =
        FailureOf([&] { Config::ParseStorage(storage_context, dependencies); });
    std::string text;
    for (const ComponentRecord& record : out) {
      text += (text.empty() ? "" : " | ") + Narrow(record.config_file) + ": " + Describe(record);
    }
    // Records read before a failure stay in the text, in front of " / ". A text that starts with "
    // / " therefore means that no record was made.
    return failure == "no failure" ? text : text + " / " + failure;
  }

  oru::objptr_t<MemoryDataStorage> storage_;
};

TEST_F(StorageFiles, ConfigurationFilesOfTheListingInItsOrder) {
  tracer_.SetThreshold(oru::kTraceProgress);
  Add(u"z.ulm", R"(<component clsid="1" module="bin\svc"/>)");
  Add(u"notes.txt", R"(<component clsid="2"/>)");
  Add(u"sub\\ULM.CONFIG", R"(<component clsid="3" module="lib\..\up"/>)");
  EXPECT_EQ(Read(),
            "z.ulm: key=0x00000001 clsid=0x00000001 name=Service_0x00000001 "
            "module=bin\\svc.dll | sub\\ULM.CONFIG: key=0x00000003 clsid=0x00000003 "
            "name=Service_0x00000003 module=up.dll");
  EXPECT_EQ(
      Traces(oru::kTraceProgress),
      (std::vector<std::string>{"Parsing (storage): z.ulm", "Parsing (storage): sub\\ULM.CONFIG"}));
}

TEST_F(StorageFiles, AModuleMayNotLeaveItsStorage) {
  // "." ends with a dot and becomes the file name "..dll", which stays inside. In "x\..\..\svc"
  // the first ".." cancels x and the second leads out of the storage.
  Add(u"a.ulm", R"(<component clsid="1" module="."/><component clsid="2" module="x\..\..\svc"/>)");
  const std::string read = Read();
  EXPECT_EQ(read.substr(0, read.find(" / ")),
            "a.ulm: key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=..dll");
  EXPECT_NE(read.find(" / CheckFailedException at ulmgr/src/config_parser/version1.cpp("),
            std::string::npos)
      << read;
  // The first element takes 33 characters, so the second starts at column 34.
  EXPECT_NE(read.find("module outside its storage at node component (row 2, column 34)"),
            std::string::npos)
      << read;
}

TEST_F(StorageFiles, AFilterKeepsTheFilesOfItsNames) {
  Add(u"a.ulm", R"(<component clsid="1"/>)");
  Add(u"b.ulm", R"(<component clsid="2"/>)");
  const PathList filter = Paths({u"A.ulm"});
  EXPECT_EQ(Read(&filter),
            "a.ulm: key=0x00000001 clsid=0x00000001 name=Service_0x00000001 "
            "module=.dll");
  const PathList other = Paths({u"c.ulm"});
  // When the filter leaves no file, the failure is the same as for a storage without components.
  EXPECT_EQ(Read(&other), " / CheckResultFailedException at config(82): 0x8000004c (Not found)");
  // The count covers both reads: a.ulm was opened in the first one, and the second opened nothing.
  EXPECT_EQ(storage_->OpenCount(), 1u);  // files outside the filter are not opened
}

TEST_F(StorageFiles, WithoutComponentsTheStorageFails) {
  tracer_.SetThreshold(oru::kTraceWarning);
  EXPECT_EQ(Read(), " / CheckResultFailedException at config(82): 0x8000004c (Not found)");
  EXPECT_EQ(Traces(oru::kTraceWarning),
            (std::vector<std::string>{"Storage is empty! Is it correct?"}));
  // Drops the first warning, so that the last check sees only what the second read traces.
  tracer_.Clear();
  Add(u"a.ulm", R"(<settings/>)");
  Add(u"b.txt", R"(<component clsid="2"/>)");
  EXPECT_EQ(Read(), " / CheckResultFailedException at config(82): 0x8000004c (Not found)");
  // The storage now lists files, so the warning about an empty one does not come, though the
  // failure is the same.
  EXPECT_TRUE(Traces(oru::kTraceWarning).empty());
}

TEST_F(StorageFiles, AFileThatCannotBeOpenedIsSkipped) {
  tracer_.SetThreshold(oru::kTraceProgress);
  Add(u"a.ulm", R"(<component clsid="1"/>)");
  Add(u"b.ulm", R"(<component clsid="2"/>)");
  // Unlike a file on disk, which stops ParsePaths when it does not open, a file in a storage is
  // traced and passed over.
  storage_->FailOpen(u"a.ulm", oru::kResultAccessDenied);
  EXPECT_EQ(Read(),
            "b.ulm: key=0x00000002 clsid=0x00000002 name=Service_0x00000002 "
            "module=.dll");
  EXPECT_EQ(Traces(oru::kTraceProgress),
            (std::vector<std::string>{"Parsing (storage): a.ulm", "Failed open from storage: a.ulm",
                                      "Parsing (storage): b.ulm"}));
  // Only skipped files: no component.
  storage_->FailOpen(u"b.ulm", oru::kResultFileNotFound);
  // The failure set for a.ulm above still holds, so neither file opens now.
  EXPECT_EQ(Read(), " / CheckResultFailedException at config(82): 0x8000004c (Not found)");
}

TEST_F(StorageFiles, ListingAndDocumentFailuresStopTheCall) {
  Add(u"a.ulm", R"(<component clsid="1"/>)");
  // This file opens but is not well formed, which stops the call instead of skipping the file, so
  // c.ulm gives no record.
  Add(u"b.ulm", "<component");
  Add(u"c.ulm", R"(<component clsid="3"/>)");
  EXPECT_EQ(Read(),
            "a.ulm: key=0x00000001 clsid=0x00000001 name=Service_0x00000001 "
            "module=.dll / Exception at config(71): \"Can't open xml storage: b.ulm\" : "
            "failed, Invalid argument (0x80000046)");
  storage_->FailListing(oru::kResultAccessDenied);
  // The listing comes before any file is read, so even the good a.ulm gives no record.
  EXPECT_EQ(Read(), " / CheckResultFailedException at config(36): 0x80000045 (Access denied)");
}

TEST_F(StorageFiles, TheSwitchStartsEachFileAtTheCallersValue) {
  Add(u"a.ulm", R"(<disable_dependencies/><component clsid="1"/>)");
  Add(u"b.ulm", R"(<component clsid="2"/>)");
  // "deps off" appears for a.ulm alone: its switch does not carry over to b.ulm.
  EXPECT_EQ(Read(nullptr, true),
            "a.ulm: key=0x00000001 clsid=0x00000001 name=Service_0x00000001 module=.dll deps "
            "off | b.ulm: key=0x00000002 clsid=0x00000002 name=Service_0x00000002 module=.dll");
}

}  // namespace
}  // namespace oru_test
