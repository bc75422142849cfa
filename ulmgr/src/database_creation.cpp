// database_creation.cpp - the service database's creation and lookup of services: singletons
// made once and kept, prototypes made per request, their personal locators, settings,
// verification and initialisation, and the pins that keep a singleton from collection.

#include <memory>
#include <optional>
#include <utility>

#include "oru/exceptions.h"
#include "oru/iobject_factory.h"
#include "oru/result.h"
#include "oru/sync/lock_traits.h"
#include "oru/sync/scoped_critical_section.h"
#include "oru/trace_record.h"
#include "oru/trace_stream.h"
#include "tarvik/service_manager/service_id.h"
#include "ulm/iobject_state.h"
#include "ulm/iservice_construct.h"
#include "ulmgr/src/category_locker.h"
#include "ulmgr/src/clock.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/errors.h"
#include "ulmgr/src/module_factory.h"
#include "ulmgr/src/scoped_module_usage.h"
#include "ulmgr/src/service_locator_proxy.h"

namespace ulm::detail {

namespace {

// Finds a service by interface or key and hands out an instance, making it first when none is
// live. A request goes from GetService through GetOrCreateInstance to CreateService, which tries
// the component's factory, then the entry's handler, then its module, and configures, verifies and
// initialises the result before a singleton becomes live. Requests and pins share the entry's live
// record, which is read and set under the entry's lock. Where locks are held together, the order
// is category, entry, then module usage or link. A thread-local chain of running creations turns a
// service that asks for itself into an error.
constexpr char kSource[] = "db";
constexpr int32_t kConfigureServiceLine = 145;
constexpr int32_t kNoSettingsProviderLine = 153;
constexpr int32_t kEffectiveSettingsLine = 157;
constexpr int32_t kWrongSettingsTypeLine = 160;
constexpr int32_t kConstructInterfaceLine = 167;
constexpr int32_t kConstructLine = 168;
constexpr int32_t kSetStorageLine = 183;
constexpr int32_t kVerifyLine = 193;
constexpr int32_t kInitLine = 194;
constexpr int32_t kPersonalLocatorLine = 216;
constexpr int32_t kRuntimeFactoryLine = 243;
constexpr int32_t kHandlerLine = 251;
constexpr int32_t kModuleFactoryEntryLine = 275;
constexpr int32_t kModuleFactoryLine = 279;
constexpr int32_t kRequestedInterfaceLine = 336;
constexpr int32_t kLockPrototypeLine = 379;

template <class E>
[[noreturn]] void Throw(E error, int32_t line) {
  oru::detail::ThrowAt(std::move(error), kSource, line);
}

// The services being created on this thread, innermost first. An entry's write lock admits
// its own writer again, so a service whose creation asks for itself, directly or through its
// dependencies, would otherwise be created again and again on one thread.
struct CreationFrame {
  ServiceEntry* entry;
  const CreationFrame* outer;
};
// Null while this thread creates nothing; otherwise the head of a list linked through frames on
// the stack, which needs no allocation and no lock.
thread_local const CreationFrame* t_creations = nullptr;

class CreationScope {
 public:
  explicit CreationScope(ServiceEntry& entry) noexcept : frame_{&entry, t_creations} {
    t_creations = &frame_;
  }
  // The list points at frame_ inside this very object, so a copy would put the head back a second
  // time. Scopes have to end in the reverse of their order of creation, as local variables do even
  // when an exception unwinds them.
  CreationScope(const CreationScope&) = delete;
  CreationScope& operator=(const CreationScope&) = delete;
  ~CreationScope() { t_creations = frame_.outer; }

 private:
  CreationFrame frame_;
};

// The creation frame of the entry on this thread, or null.
const CreationFrame* FindCreation(const ServiceEntry& entry) noexcept {
  for (const CreationFrame* frame = t_creations; frame; frame = frame->outer) {
    if (frame->entry == &entry) return frame;
  }
  return nullptr;
}

// Every entry of a creation frame is write-locked by this thread, so its name may be read.
void WriteCreationChain(oru::TraceStream& stream, const CreationFrame* from,
                        const ServiceEntry& again) ORU_NO_THREAD_SAFETY_ANALYSIS {
  // The frames run innermost first; the chain is written from the outermost.
  const CreationFrame* frames[64];
  size_t count = 0;
  // Collects the frames up to and including from, the earlier creation of the same entry. If A is
  // creating B and B asks for A, the frames gathered are B, A, and the text is "A -> B -> A". A
  // loop of more than 64 frames loses its outermost ones, which keeps the array from being
  // overrun.
  for (const CreationFrame* frame = t_creations; frame && count < 64; frame = frame->outer) {
    frames[count++] = frame;
    if (frame == from) break;
  }
  while (count > 0) stream << frames[--count]->entry->GetTraceNameUnlocked() << " -> ";
  stream << again.GetTraceNameUnlocked();
}

// Traces the chain of creations that asks for the entry again and throws.
[[noreturn]] void ThrowRecursiveCreation(oru::ITracer* tracer, ServiceEntry& entry,
                                         const CreationFrame* running) ORU_REQUIRES(entry.Lock()) {
  {
    oru::TraceRecord record(tracer, oru::kTraceError);
    if (record) {
      oru::TraceStream stream(record);
      stream << "Service " << entry.TraceIdUnlocked()
             << " is requested again while it is being created on this thread: ";
      WriteCreationChain(stream, running, entry);
      stream.Commit();
    }
  }
  ORU_THROW(ServiceEntryError(u"Service requested again during its own creation", &entry,
                              oru::kResultLocked));
}

}  // namespace

// Returns false when no entry matches or when its creation yields no instance; failures throw.
// Both outputs stay null until nothing more can throw, so the caller has nothing to release after
// an exception.
bool Database::GetService(oru::iid_t iid, oru::service_key_t key, void** out,
                          LiveServiceLink** out_link) {
  *out = nullptr;
  if (out_link) *out_link = nullptr;
  // A key of 0 means that just the interface is known. Otherwise the key alone picks the entry,
  // and the QueryInterface below decides whether the service offers iid.
  const EntryRef entry = key == 0 ? services_.FindByInterface(iid) : services_.FindByKey(key);
  if (!entry) return false;
  CategoryLocker locker(*this);
  ScopedModuleUsage usage;
  // Declared after the locker and the usage, so that an exception destroys this reference first:
  // the instance's code may lie in the library that the usage holds.
  oru::objptr_t<oru::IObject> instance;
  GetOrCreateInstance(*entry.get(), &instance, usage.Slot(), locker);
  if (!instance) {
    usage.End();
    locker.Unlock();
    return false;
  }
  oru::objptr_t<oru::IObject> answer;
  const oru::ResultCode cast = instance->QueryInterface(iid, answer.put_void());
  if (oru::Failed(cast) || !answer) {
    const oru::ResultCode code = oru::Failed(cast) ? cast : oru::kResultInterfaceNotSupported;
    std::optional<InterfaceError> error;
    {
      oru::lock_traits::ReadGuard guard(entry->Lock());  // the error takes the entry's name
      error.emplace(iid, entry.get(), code);
    }
    Throw(std::move(*error), kRequestedInterfaceLine);
  }
  LiveServiceLink* link = nullptr;
  {
    oru::lock_traits::ReadGuard guard(entry->Lock());
    oru::Trace(Tracer(), oru::kTraceDetail, "ULM returns service ", entry->TraceIdUnlocked(),
               " for ", oru::trace::InterfaceId{iid});
    // A prototype has no live record, so its caller gets a null link. For a singleton, the time of
    // use and the caller's share change within one hold of the link's lock.
    if (const LiveService* live = entry->LiveUnlocked()) {
      link = live->Link();
      oru::ScopedCriticalSection link_lock(link->Lock());
      link->TouchUnlocked(NowSeconds(Ticks()));
      if (out_link) link->AddShareUnlocked();
    }
  }
  // The working reference goes before the usage, and the usage before the category lock: the
  // reverse of the order in which they were taken.
  instance.reset();
  usage.End();
  try {
    locker.Unlock();
  } catch (...) {
    // The interface is not handed out after all: nothing stays with the caller.
    if (out_link && link) LiveServiceLink::ReleaseShare(link);
    throw;
  }
  *out = answer.detach();
  if (out_link) *out_link = link;
  return true;
}

// Looks for a live instance twice: under the read lock, which lets ready singletons be served in
// parallel, and again under the write lock, since another thread may have made it in between.
void Database::GetOrCreateInstance(ServiceEntry& entry, oru::objptr_t<oru::IObject>* out,
                                   std::unique_ptr<ModuleUsage>& usage, CategoryLocker& locker) {
  oru::types::wstring_t category;
  {
    oru::lock_traits::ReadGuard guard(entry.Lock());
    if (const LiveService* live = entry.LiveUnlocked()) {
      *out = oru::objptr_t<oru::IObject>(live->Instance());
      return;
    }
    const Component* component = entry.ComponentUnlocked();
    if (component && component->IsCategoryFileModule()) category = component->Category();
  }
  // The read lock has been left by now. Waiting for a category while holding the entry would
  // reverse the order used in LockService, and two threads could then wait for each other.
  if (!category.empty()) locker.Lock(category);
  oru::lock_traits::WriteGuard guard(entry.Lock());
  if (const LiveService* live = entry.LiveUnlocked()) {
    *out = oru::objptr_t<oru::IObject>(live->Instance());
    return;
  }
  CreateService(entry, out, usage);
}

// Expects the entry's write lock and no live instance. An entry without a component, or one whose
// sources yield nothing, leaves out empty without an error, whereas a failure code from a source
// throws and no further source is tried.
void Database::CreateService(ServiceEntry& entry, oru::objptr_t<oru::IObject>* out,
                             std::unique_ptr<ModuleUsage>& usage) {
  oru::Trace(Tracer(), oru::kTraceDetail, "Begin create service ", entry.TraceIdUnlocked());
  const ComponentRef component(entry.ComponentUnlocked());
  if (!component) return;
  // Checked before the scope below adds this creation's own frame, which would otherwise be found
  // at once and make every creation look recursive.
  if (const CreationFrame* running = FindCreation(entry)) {
    ThrowRecursiveCreation(Tracer(), entry, running);
  }
  const CreationScope scope(entry);
  // Made once and kept in the entry, so later instances of a prototype get the same locator, and
  // so does a retry after a failed creation.
  if (!entry.PersonalLocatorUnlocked()) {
    entry.SetPersonalLocatorUnlocked(CreatePersonalLocator(entry));
  }
  const oru::objptr_t<PersonalLocatorProxy> locator(entry.PersonalLocatorUnlocked());

  oru::objptr_t<oru::IObject> instance;
  if (oru::IObjectFactory* factory = component->Factory()) {
    const oru::ResultCode code = factory->CreateInstance(locator.get(), 0, instance.put_void());
    if (oru::Failed(code)) {
      Throw(ServiceEntryError(u"CreateInstance call failed", &entry, code), kRuntimeFactoryLine);
    }
  }
  // The handler is asked only if the component has no factory or its factory succeeded without
  // giving an instance; the module comes last in the same way.
  if (!instance) {
    if (ulm::IServiceHandler* handler = entry.HandlerUnlocked()) {
      const oru::ResultCode code = handler->CreateService(entry.Key(), 0, instance.put());
      if (oru::Failed(code)) {
        Throw(ServiceEntryError(u"IServiceHandler::CreateService call failed", &entry, code),
              kHandlerLine);
      }
    }
  }
  if (!instance && component->Module()) {
    CreateFromModule(entry, *component.get(), locator.get(), &instance, usage);
  }
  if (!instance) return;

  // Comes before SetLiveService: when a step in here throws, the entry has no live record and the
  // next request starts a fresh creation.
  InitService(entry, instance.get());
  const bool prototype = entry.IsPrototypeUnlocked();
  if (!prototype) SetLiveService(entry, instance.get(), component->Module());
  oru::Trace(Tracer(), oru::kTraceProgress, "Service ", entry.TraceIdUnlocked(), " created (",
             prototype ? "prototype" : "singleton", ")");
  *out = std::move(instance);
}

// The usage taken for a load ends with the request: a singleton's live record holds one of its
// own, while a prototype's instance keeps its library loaded only through the module's count of
// live objects (oruCanUnloadModule), as a factory from GetClassFactory does.
void Database::CreateFromModule(ServiceEntry& entry, const Component& component,
                                oru::IServiceLocator* locator, oru::objptr_t<oru::IObject>* out,
                                std::unique_ptr<ModuleUsage>& usage) {
  ModuleEntry& module = *component.Module();
  oru::objptr_t<oru::IObjectFactory> factory;
  {
    // Under the usage lock, so that the library is loaded once and stays while its factory is
    // fetched; the instance is made after it is left.
    oru::ScopedCriticalSection lock(module.UsageLock());
    if (!module.IsLoadedUnlocked()) {
      oru::Trace(Tracer(), oru::kTraceDetail, "Module for service ", entry.TraceIdUnlocked(),
                 " not loaded");
      // The usage goes into the caller's slot rather than a local, so it outlasts this method and
      // still covers InitService.
      AcquireModuleUsageUnlocked(*this, component, module, usage);
    }
    const oru::ResultCode code =
        GetModuleFactoryUnlocked(component, module, locator, factory.put());
    if (oru::Failed(code)) {
      Throw(ServiceEntryError(u"oruGetObjectFactory call failed", &entry, code),
            kModuleFactoryEntryLine);
    }
  }
  const oru::ResultCode code = factory->CreateInstance(locator, 0, out->put_void());
  if (oru::Failed(code)) {
    Throw(ServiceEntryError(u"CreateInstance call failed", &entry, code), kModuleFactoryLine);
  }
}

oru::objptr_t<PersonalLocatorProxy> Database::CreatePersonalLocator(ServiceEntry& entry) {
  const auto factory = PersonalLocatorFactory();
  // Starts as a failure so that a missing factory ends in the same throw as a failing call. A
  // success without a locator is turned into a failure as well.
  oru::ResultCode code = oru::kResultInvalidState;  // no factory: the manager is not initialised
  oru::objptr_t<oru::IServiceLocator> locator;
  if (factory) {
    tarvik::service_manager::ServiceId id;
    id.key = entry.Key();
    id.name = entry.NameUnlocked();
    code = factory->CreatePersonalLocator(id, entry.TracerPrefixUnlocked(), {},
                                          entry.DependencyKeysUnlocked(), locator.put());
    if (oru::Succeeded(code) && !locator) code = oru::kResultUnexpected;
  }
  if (oru::Failed(code)) {
    Throw(ServiceEntryError(u"CreatePersonalLocator() failed", &entry, code), kPersonalLocatorLine);
  }
  return oru::objptr_t<PersonalLocatorProxy>(
      new tarvik::helpers::ServiceLocatorProxy(locator.get()));
}

// Runs in a fixed order: storage, settings, Verify, Init, so the last two find storage and
// settings already in place. An instance without one of the two state interfaces just skips the
// steps that need it.
void Database::InitService(ServiceEntry& entry, oru::IObject* instance) {
  const Component& component = *entry.ComponentUnlocked();
  if (const auto storage = component.GetModuleStorage()) {
    oru::objptr_t<ulm::IStorageObjectState> state;
    if (oru::Succeeded(
            instance->QueryInterface(ulm::IStorageObjectState::kIid, state.put_void())) &&
        state) {
      const oru::ResultCode code = state->SetStorage(storage.get());
      if (oru::Failed(code)) {
        Throw(ServiceEntryError(u"IStorageObjectState::SetStorage call failed", &entry, code),
              kSetStorageLine);
      }
    }
  }
  ConfigureService(entry, component, instance);
  oru::objptr_t<ulm::IObjectState> state;
  if (oru::Failed(instance->QueryInterface(ulm::IObjectState::kIid, state.put_void())) || !state) {
    return;
  }
  oru::ResultCode code = state->Verify(nullptr);
  if (oru::Failed(code)) {
    Throw(ServiceEntryError(u"IObjectState::Verify call failed", &entry, code), kVerifyLine);
  }
  code = state->Init(nullptr);
  if (oru::Failed(code)) {
    Throw(ServiceEntryError(u"IObjectState::Init call failed", &entry, code), kInitLine);
  }
}

void Database::ConfigureService(ServiceEntry& entry, const Component& component,
                                oru::IObject* instance) {
  // An entry with a handler is configured by that handler alone; the component's settings are not
  // even fetched.
  if (ulm::IServiceHandler* handler = entry.HandlerUnlocked()) {
    const oru::ResultCode code = handler->ConfigureService(entry.Key(), instance);
    if (oru::Failed(code)) {
      Throw(ServiceEntryError(u"IServiceHandler::ConfigureService call failed", &entry, code),
            kConfigureServiceLine);
    }
    return;
  }
  // A settings type of 0 marks a component without settings, which needs neither a provider nor
  // the construct interface.
  if (component.SettingsTypeId() == 0) return;
  const auto provider = effective_settings_provider_.Get();
  if (!provider) {
    Throw(ServiceEntryError(
              u"Services with settings are not supported (SettingsProvider is not initialized)",
              &entry, oru::kResultNotSupported),
          kNoSettingsProviderLine);
  }
  oru::anydescrptr_holder_t<> settings;
  oru::ResultCode code = provider->GetEffectiveSettings(entry.NameUnlocked(), settings);
  if (oru::Failed(code)) {
    Throw(ServiceEntryError(u"GetEffectiveSettings failed", &entry, code), kEffectiveSettingsLine);
  }
  auto* listed = const_cast<Component*>(&component);  // the error holds a reference
  // Construct receives the object without its descriptor, so the type has to be compared here,
  // before the instance reads the object as its own settings.
  if (settings.empty() || !settings.descriptor() ||
      settings.descriptor()->serid != component.SettingsTypeId()) {
    Throw(ComponentError2(u"Wrong settings type", listed, oru::kResultInvalidType),
          kWrongSettingsTypeLine);
  }
  oru::objptr_t<ulm::IServiceConstruct> construct;
  // The interface id comes from the component, yet the result is called through IServiceConstruct,
  // so an interface named there has to be compatible with it.
  code = instance->QueryInterface(component.ConstructInterfaceId(), construct.put_void());
  if (oru::Succeeded(code) && !construct) code = oru::kResultInterfaceNotSupported;
  if (oru::Failed(code)) {
    Throw(InterfaceError(component.ConstructInterfaceId(), &entry, code), kConstructInterfaceLine);
  }
  code = construct->Construct(settings.object());
  if (oru::Failed(code))
    Throw(ComponentError2(u"Construct() failed", listed, code), kConstructLine);
}

void Database::SetLiveService(ServiceEntry& entry, oru::IObject* instance, ModuleEntry* module) {
  entry.SetLiveUnlocked(std::make_unique<LiveService>(instance, module));
}

// Creates nothing: without a live instance it returns false and leaves out as it was. A hit counts
// as a use and renews the time kept in the link.
bool Database::GetLiveService(oru::service_key_t key, oru::objptr_t<oru::IObject>* out) {
  const EntryRef entry = services_.GetEntryByKey(key);
  oru::lock_traits::ReadGuard guard(entry->Lock());
  const LiveService* live = entry->LiveUnlocked();
  if (!live) return false;
  *out = oru::objptr_t<oru::IObject>(live->Instance());
  live->Link()->Touch(NowSeconds(Ticks()));
  return true;
}

// Pins a singleton, making it first if needed. Prototypes are refused, as they have no live record
// to keep. The entry's lock is left and retaken between the steps, so each write-locked part looks
// at the live record afresh.
void Database::LockService(oru::service_key_t key) {
  const EntryRef entry = services_.GetEntryByKey(key);
  {
    oru::lock_traits::ReadGuard guard(entry->Lock());
    if (entry->IsPrototypeUnlocked()) {
      Throw(ServiceEntryError({}, entry.get(), oru::kResultNotFound), kLockPrototypeLine);
    }
    oru::Trace(Tracer(), oru::kTraceProgress, "Locking service ", entry->TraceIdUnlocked());
  }
  oru::types::wstring_t category;
  {
    oru::lock_traits::WriteGuard guard(entry->Lock());
    if (entry->LiveUnlocked()) {
      ++entry->PinCount();
      return;
    }
    const Component* component = entry->ComponentUnlocked();
    if (component && component->IsCategoryFileModule()) category = component->Category();
  }
  CategoryLocker locker(*this);
  if (!category.empty()) locker.Lock(category);
  ScopedModuleUsage usage;
  {
    oru::lock_traits::WriteGuard guard(entry->Lock());
    if (entry->LiveUnlocked()) {
      ++entry->PinCount();
    } else {
      oru::objptr_t<oru::IObject> instance;
      CreateService(*entry.get(), &instance, usage.Slot());
      // Counts the pin only for an instance that has become live. The write lock has been held
      // since before the creation, so the pin is in place before another thread can look at the
      // entry under its lock.
      if (LiveService* live = instance ? entry->LiveUnlocked() : nullptr) {
        oru::ScopedCriticalSection link_lock(live->Link()->Lock());
        live->Link()->TouchUnlocked(NowSeconds(Ticks()));
        ++entry->PinCount();
      }
    }
  }
  usage.End();
  locker.Unlock();
}

// Takes back one pin, so calls have to pair with the LockService calls that pinned: a service
// locked twice needs two unlocks.
void Database::UnlockService(oru::service_key_t key) {
  const EntryRef entry = services_.GetEntryByKey(key);
  {
    oru::lock_traits::ReadGuard guard(entry->Lock());
    oru::Trace(Tracer(), oru::kTraceProgress, "Unlocking service ", entry->TraceIdUnlocked());
  }
  oru::lock_traits::WriteGuard guard(entry->Lock());
  --entry->PinCount();
}

}  // namespace ulm::detail
