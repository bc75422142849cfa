// creation_support.cpp - scripted services, their factory and handler, a settings provider, and
// the locator through which the database's services reach the database.

#include "tests/ulmgr/src/creation_support.h"

#include "oru/catch_all.h"
#include "oru/object.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "ulmgr/src/personal_service_locator.h"

namespace oru_test {

namespace {
// Hands a script to a constructor whose one argument is the locator. It is per thread, so
// factories running on different threads can't swap scripts, and it stays set until the next
// SetNextScript on the same thread.
thread_local Script* t_next_script = nullptr;
}  // namespace

void Script::Note(const std::string& event) {
  std::lock_guard<std::mutex> lock(mutex);
  events.push_back(event);
}

// An event without an entry succeeds, so a test sets just the steps it wants to fail; setting the
// code back to 0 lets the step succeed again.
oru::ResultCode Script::AnswerFor(const std::string& event) {
  std::lock_guard<std::mutex> lock(mutex);
  const auto it = answers.find(event);
  return it == answers.end() ? oru::kResultNoError : it->second;
}

std::vector<std::string> Script::Events() {
  std::lock_guard<std::mutex> lock(mutex);
  return events;
}

void Script::SetAnswer(const std::string& event, oru::ResultCode code) {
  std::lock_guard<std::mutex> lock(mutex);
  answers[event] = code;
}

void ScriptedService::SetNextScript(Script* script) noexcept {
  t_next_script = script;
}

// script_ is declared before serial_, so it is set when serial_ counts through it; reordering the
// two fields would read an uninitialised pointer. SetNextScript must have run on this thread with
// a script, since the pointer is dereferenced here.
ScriptedService::ScriptedService(oru::IServiceLocator* locator)
    : ObjectRootEx(locator), script_(t_next_script), serial_(++script_->made) {
  ++script_->alive;
}

// The script must outlive its services, because the destructor still counts and logs there.
ScriptedService::~ScriptedService() {
  --script_->alive;
  script_->Note("destroyed");
}

// The event is logged first, then the hook runs with no mutex held, so it may create further
// services that log to the same script. The answer is looked up last, so a hook can still change
// it.
oru::ResultCode ScriptedService::Step(const std::string& event) {
  script_->Note(event);
  if (script_->hook) script_->hook(event, GetServiceLocator());
  return script_->AnswerFor(event);
}

oru::ResultCode ScriptedService::FinalConstruct() {
  return Step("created");
}
oru::ResultCode ScriptedService::Verify(oru::IObject*) {
  return Step("Verify");
}
oru::ResultCode ScriptedService::Init(oru::IObject*) {
  return Step("Init");
}
oru::ResultCode ScriptedService::SetStorage(storage::IDataStorage*) {
  return Step("SetStorage");
}

// The level becomes part of the event, so with level 7 an answer must be set under "Construct 7".
// The cast is unchecked: the caller has to pass ProbeSettings.
oru::ResultCode ScriptedService::Construct(const void* settings) {
  const auto* probe = static_cast<const ProbeSettings*>(settings);
  return Step("Construct " + std::to_string(probe->level));
}

// Counts refused calls as well. The script is handed over right before construction on the same
// thread; the instance copies the pointer in its constructor, so a nested creation from a hook
// doesn't change it.
oru::ResultCode ScriptedFactory::CreateInstance(oru::IServiceLocator* locator, oru::iid_t iid,
                                                void** out) {
  ++calls;
  if (oru::Failed(failure)) return failure;
  ScriptedService::SetNextScript(script_);
  return oru::LocatorObjectFactory::CreateInstance<ScriptedService>(locator, iid, out);
}

oru::ResultCode ScriptedHandler::CreateService(oru::service_key_t, uint32_t reserved,
                                               oru::IObject** out) {
  script_->Note("CreateService " + std::to_string(reserved));
  // With create_nothing set and create_failure at 0 this reports success and leaves out untouched:
  // a handler that claims success but gives no instance.
  if (oru::Failed(create_failure) || create_nothing) return create_failure;
  ScriptedService::SetNextScript(script_);
  return oru::LocatorObjectFactory::CreateInstance<ScriptedService>(locator_, 0,
                                                                    reinterpret_cast<void**>(out));
}

oru::ResultCode ScriptedHandler::ConfigureService(oru::service_key_t, oru::IObject*) {
  script_->Note("ConfigureService");
  return configure_failure;
}

oru::ResultCode ScriptedProvider::GetEffectiveSettings(const oru::types::wstring_t& name,
                                                       oru::anydescrptr_holder_t<>& settings) {
  names.emplace_back(name.c_str());
  if (oru::Failed(failure)) return failure;
  // Copied through the allocator: the holder owns its settings, as the real provider's does.
  if (wrong_type) {
    OtherSettings other;
    settings = oru::anydescrptr_holder_t<>(
        oru::anydescrptr_holder_t<>(&other, oru::DescriptorOf<OtherSettings>()), allocator_);
    return oru::kResultNoError;
  }
  ProbeSettings probe;
  probe.level = level;
  settings = oru::anydescrptr_holder_t<>(
      oru::anydescrptr_holder_t<>(&probe, oru::DescriptorOf<ProbeSettings>()), allocator_);
  return oru::kResultNoError;
}

// No reference is added, because AddRef and Release here don't count: the owner of the locator
// decides how long it lives. Unsupported ids leave out as it was, so GetInterface clears it
// beforehand.
oru::ResultCode DatabaseLocator::QueryInterface(oru::iid_t iid, void** out) {
  if (iid == 0 || iid == oru::IServiceLocator::kIid) {
    *out = static_cast<oru::IServiceLocator*>(this);
  } else if (iid == tarvik::config::IServiceConfig::kIid) {
    *out = static_cast<tarvik::config::IServiceConfig*>(this);
  } else if (iid == tarvik::service_manager::IPersonalServiceLocatorFactory::kIid) {
    *out = static_cast<tarvik::service_manager::IPersonalServiceLocatorFactory*>(this);
  } else {
    return oru::kResultInterfaceNotSupported;
  }
  return oru::kResultNoError;
}

oru::ResultCode DatabaseLocator::GetInterface(oru::iid_t iid, oru::service_key_t key, void** out) {
  if (!out) return oru::kResultInvalidArgument;
  *out = nullptr;
  if (iid == tarvik::config::IServiceConfig::kIid) return QueryInterface(iid, out);
  if (database_) {
    try {
      // A false return lets the request go on to the host's locator; an exception ends it as a
      // code instead, so a service that failed to be made isn't looked for elsewhere.
      if (database_->GetService(iid, key, out)) return oru::kResultNoError;
    } catch (...) {
      return oru::ManageException({&host_.tracer, nullptr});
    }
  }
  return host_.locator.GetInterface(iid, key, out);
}

oru::ResultCode DatabaseLocator::GetAvailableServices(oru::iid_t iid,
                                                      oru::types::vector_t<uint32_t>* out) {
  try {
    database_->GetAvailableServices(iid, out);
    return oru::kResultNoError;
  } catch (...) {
    return oru::ManageException({&host_.tracer, nullptr});
  }
}

oru::ResultCode DatabaseLocator::CreatePersonalLocator(
    const tarvik::service_manager::ServiceId& id, const oru::types::string_t& tracer_prefix,
    const oru::types::vector_t<tarvik::service_manager::DependencyEntry>& objects,
    const oru::types::vector_t<uint32_t>& keys, oru::IServiceLocator** out) {
  ++personal_locators;
  if (oru::Failed(personal_locator_failure)) return personal_locator_failure;
  return ulm::detail::PersonalServiceLocator::Create(this, &host_.tracer, tracer_prefix, id,
                                                     manager_.get(), objects, keys, out);
}

// Members are built in the order host, locator, database, so the database is constructed over a
// locator that doesn't know it yet; the two are joined here.
CreationHost::CreationHost() {
  locator.SetDatabase(&database);
  database.SetPersonalLocatorFactory(&locator);
}

// Finalize runs while the locator still reaches the database, so requests made during it are still
// answered. The link is cut before the members are destroyed, database first, so the locator keeps
// no dangling pointer.
CreationHost::~CreationHost() {
  database.Finalize();
  locator.SetDatabase(nullptr);
}

void AddFactoryService(ulm::detail::Database& database, oru::service_key_t key, oru::clsid_t clsid,
                       oru::IObjectFactory* factory, const char16_t* name, uint32_t flags) {
  // A second service of the same class keeps the factory registered first, and the factory passed
  // with it is ignored.
  if (!database.Components().Find(clsid)) database.RegisterFactory(clsid, factory);
  tarvik::config::ServiceInfo info;
  info.key = key;
  info.clsid = clsid;
  info.name = oru::types::wstring_t(name);
  info.flags = flags;
  database.RegisterServiceInfo(info);
}

void CreationHost::AddFactoryService(oru::service_key_t key, oru::clsid_t clsid,
                                     oru::IObjectFactory* factory, const char16_t* name,
                                     uint32_t flags) {
  oru_test::AddFactoryService(database, key, clsid, factory, name, flags);
}

void CreationHost::AddRecord(const ulm::detail::ComponentRecord& record,
                             storage::IDataStorage* storage) {
  oru::types::vector_t<ulm::detail::ComponentRecord> records;
  records.push_back(record);
  database.RegisterComponents(records, storage);
}

oru::ResultCode CreationHost::Ask(oru::iid_t iid, oru::service_key_t key,
                                  oru::objptr_t<oru::IObject>* out) {
  return locator.GetInterface(iid, key, out->put_void());
}

// The key must belong to a registered entry. The entry's read lock is held while the unlocked
// accessor looks at the live instance.
bool CreationHost::HasLive(oru::service_key_t key) {
  const ulm::detail::EntryRef entry = database.Services().FindByKey(key);
  oru::lock_traits::ReadGuard guard(entry->Lock());
  return entry->LiveUnlocked() != nullptr;
}

size_t CreationHost::Count(uint32_t level, const std::string& prefix) const {
  size_t count = 0;
  for (const std::string& text : Texts(level)) count += text.starts_with(prefix);
  return count;
}

int32_t CreationHost::Pins(oru::service_key_t key) {
  return database.Services().FindByKey(key)->PinCount().load();
}

}  // namespace oru_test
