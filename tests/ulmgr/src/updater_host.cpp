// updater_host.cpp - the database, module manager and control of the update run's tests.

#include "tests/ulmgr/src/updater_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "tests/support/test_paths.h"

namespace oru_test {

using namespace update_service;

namespace {

// Sets up a database with a module manager and locator, fills it with records whose module path
// selects a build, and runs updates on it. Register remembers its records, because Update passes
// them on as the old ones; Start brings an instance to life so that a run has something to
// replace. Update catches what the run throws and collects the traces it added into a RunResult,
// which tests then search. LoggingHandler notes the callbacks of a run and lets a test act in the
// middle of it through hooks.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace

// The lock ends before the hook runs, so a hook may start services or read Log() without blocking
// on mutex_, which is not recursive.
oru::ResultCode LoggingHandler::ConfigureService(oru::service_key_t key, oru::IObject* instance) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back("ConfigureService " + Hex(key) + " " + std::to_string(SerialOf(instance)));
  }
  if (configure_hook) configure_hook(key);
  return oru::kResultNoError;
}

oru::ResultCode LoggingHandler::OnUpdate(oru::service_key_t key, oru::IObject* old_instance,
                                         oru::IObject* new_instance) {
  // Here the hook runs before the entry is logged, so whatever it causes to be logged stands ahead
  // of this call's own line.
  if (on_update_hook) on_update_hook();
  std::lock_guard<std::mutex> lock(mutex_);
  log_.push_back("OnUpdate " + Hex(key) + " " + std::to_string(SerialOf(old_instance)) + " " +
                 std::to_string(SerialOf(new_instance)));
  return on_update_answer;
}

std::vector<std::string> LoggingHandler::Log() {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

oru::ResultCode UpdateSettingsProvider::GetEffectiveSettings(
    const oru::types::wstring_t& name, oru::anydescrptr_holder_t<>& settings) {
  update_service::UpdateSettings value;
  value.level = level;
  // The label repeats the requested name, so a test can tell from an instance's settings whose
  // name was asked for.
  value.label = name;
  settings = oru::anydescrptr_holder_t<>(
      oru::anydescrptr_holder_t<>(&value, oru::DescriptorOf<update_service::UpdateSettings>()),
      allocator_);
  return oru::kResultNoError;
}

// Compares whole lines; a text with anything before or after it doesn't count.
bool RunResult::Has(const std::string& text) const {
  for (const std::string& line : progress) {
    if (line == text) return true;
  }
  return false;
}

bool RunResult::HasWarning(const std::string& text) const {
  for (const std::string& line : warnings) {
    if (line == text) return true;
  }
  return false;
}

// Matches only the start, since an error line may go on with details that differ from run to run.
bool RunResult::HasError(const std::string& prefix) const {
  for (const std::string& line : errors) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

// The manager and database must exist before their raw pointers are handed out, so the locator
// learns of the database last.
UpdaterHost::UpdaterHost() {
  host.AddNamedLocks();
  manager = MakeModuleManager(&host.locator);
  database = std::make_unique<ulm::detail::Database>(&locator);
  database->SetModuleManager(manager.get());
  database->SetPersonalLocatorFactory(&locator);
  locator.SetDatabase(database.get());
}

// Finalize runs while the locator and manager are still in place. The locator then drops its
// pointer before the database dies, and the manager goes last because the database holds it by raw
// pointer.
UpdaterHost::~UpdaterHost() {
  database->Finalize();
  locator.SetDatabase(nullptr);
  database.reset();
  manager.reset();
}

ulm::detail::ComponentRecord UpdaterHost::Record(oru::service_key_t key, oru::clsid_t clsid,
                                                 const std::u16string& name,
                                                 const std::string& build,
                                                 const std::vector<oru::iid_t>& iids) {
  return MakeRecord(key, clsid, name, Wide(UpdateServicePath(build)), iids, kUpdateCategory);
}

// Full is at index 0 and Plain at 1; tests edit the records by these positions.
Records UpdaterHost::FullAndPlain() {
  Records records;
  records.push_back(Record(kFullKey, kFullClsid, u"update.full", "v1"));
  records.push_back(Record(kPlainKey, kPlainClsid, u"update.plain", "v1"));
  return records;
}

// Only the module path changes; key, class and name stay, so the result describes the same
// services in another build.
Records UpdaterHost::InBuild(const Records& records, const std::string& build) {
  Records moved;
  for (const auto& record : records) {
    moved.push_back(record);
    moved.back().module = oru::types::wstring_t(Wide(UpdateServicePath(build)).c_str());
  }
  return moved;
}

Categories UpdaterHost::FileUpdate(const std::u16string& file) {
  ulm::UpdateCategory category;
  category.name = oru::types::wstring_t(kUpdateCategory);
  ulm::UpdateFileEntry entry;
  entry.file_name = oru::types::wstring_t(file.c_str());
  category.files.push_back(entry);
  Categories categories;
  categories.push_back(category);
  return categories;
}

std::vector<UpdateEvent> UpdaterHost::Events(UpdatePoint point, uint32_t version) const {
  std::vector<UpdateEvent> events;
  // Events returns a fresh vector, so the matching events can be moved out of it.
  for (UpdateEvent& event : modules.Events(point)) {
    if (event.version == version) events.push_back(std::move(event));
  }
  return events;
}

void UpdaterHost::Register(const Records& records) {
  database->RegisterComponents(records, nullptr);
  for (const auto& record : records) registered.push_back(record);
}

// Asking for the service creates it if needed. The local probe is released on return, and the
// database keeps the instance alive.
void UpdaterHost::Start(oru::service_key_t key) {
  oru::objptr_t<IUpdateProbe> probe;
  EXPECT_TRUE(database->GetService(IUpdateProbe::kIid, key, probe.put_void()));
  EXPECT_TRUE(probe);
}

void UpdaterHost::RegisterAndStart(const Records& records) {
  Register(records);
  for (const auto& record : records) Start(record.service_key);
}

oru::objptr_t<IUpdateProbe> UpdaterHost::Get(oru::service_key_t key) {
  oru::objptr_t<IUpdateProbe> probe;
  // GetService would create a missing instance, and a check must not change the state it looks at.
  if (!HasLive(key)) return probe;
  (void)database->GetService(IUpdateProbe::kIid, key, probe.put_void());
  return probe;
}

// Returns 0 if nothing is live, which no build uses as its version.
uint32_t UpdaterHost::VersionOf(oru::service_key_t key) {
  const auto probe = Get(key);
  return probe ? probe->Version() : 0;
}

// The key must still be listed, as the entry found is used without a check.
int32_t UpdaterHost::Pins(oru::service_key_t key) {
  return database->Services().FindByKey(key)->PinCount().load();
}

bool UpdaterHost::HasLive(oru::service_key_t key) {
  const ulm::detail::EntryRef entry = database->Services().FindByKey(key);
  oru::lock_traits::ReadGuard guard(entry->Lock());
  // The live pointer is only compared under the guard and never handed out.
  return entry->LiveUnlocked() != nullptr;
}

RunResult UpdaterHost::Update(const Records& new_records, const Categories& categories,
                              storage::IDataStorage* new_storage,
                              const storage::DataStorageChange* change,
                              updater::IUpdateableCategoriesProvider* provider) {
  // The host's traces pile up over its lifetime, so the counts before the run mark where its own
  // lines begin.
  const size_t progress_before = host.Texts(oru::kTraceProgress, "ulm_db\t").size();
  const size_t warnings_before = host.Texts(oru::kTraceWarning, "ulm_db\t").size();
  const size_t errors_before = host.Texts(oru::kTraceError, "ulm_db\t").size();
  ulm::detail::UpdateRequest request;
  request.database = database.get();
  // These are the records given to Register; a run doesn't replace them, so a second run gets the
  // same old records.
  request.old_records = &registered;
  request.new_records = &new_records;
  request.categories = &categories;
  request.new_storage_or_null = new_storage;
  request.change_or_null = change;
  request.provider_or_null = provider;
  RunResult result;
  // Catching here lets the traces of a failed run be collected too.
  result.thrown = Catch([&] { ulm::detail::Updater::DoUpdate(request); });
  auto since = [&](uint32_t level, size_t before) {
    std::vector<std::string> texts = host.Texts(level, "ulm_db\t");
    // With 5 lines before the run and 8 after it, the first 5 are erased and the run's 3 remain.
    texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(before));
    return texts;
  };
  result.progress = since(oru::kTraceProgress, progress_before);
  result.warnings = since(oru::kTraceWarning, warnings_before);
  result.errors = since(oru::kTraceError, errors_before);
  return result;
}

}  // namespace oru_test
