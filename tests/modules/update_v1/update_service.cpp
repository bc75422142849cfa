// update_service.cpp - the classes of update_service.dll and its two exports, built once per
// version (UPDATE_SERVICE_VERSION) and once as a file that cannot be loaded
// (UPDATE_SERVICE_UNLOADABLE).

#include "tests/modules/update_v1/update_service.h"

#include <atomic>
#include <type_traits>

#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/module_exports.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "storage/idata_storage_events.h"
#include "tests/modules/update_control/update_control.h"
#include "ulm/iobject_state.h"
#include "ulm/update_category.h"
#include "updater/iupdate_delegate.h"

#if defined(UPDATE_SERVICE_UNLOADABLE)
// Defined nowhere: with RTLD_NOW the dynamic loader refuses the file, as it refuses a module
// whose dependencies are missing.
extern "C" void update_service_missing_dependency();
#endif

namespace oru_test::update_service {
namespace {

using oru::types::vector_t;
using oru::types::wstring_t;
using update_control::IUpdateControl;
using update_control::UpdateEvent;
using update_control::UpdatePoint;

// The service classes report their calls to the update control and return its answer, so a test
// steers them from outside. A Reporter in each instance finds the control through the creator's
// locator, takes a serial and sends events stamped with this build's version. ProbeBase adds the
// identity methods and the construction report, Full the state, update and settings interfaces,
// and Plain nothing more. The factory export consults the control as well, before it looks in the
// class table. Without a control the reports succeed and the services work unsteered.
constexpr uint32_t kVersion = UPDATE_SERVICE_VERSION;

// Used for serials when there is no control. It belongs to this library alone, so two loaded
// builds can both give out 1.
std::atomic<uint32_t> g_serials{0};

// The control that the locator gives, or none.
oru::objptr_t<IUpdateControl> FindControl(oru::IServiceLocator* locator) {
  oru::objptr_t<IUpdateControl> control;
  if (locator &&
      oru::Failed(locator->GetInterface(IUpdateControl::kIid, update_control::kUpdateControlKey,
                                        control.put_void()))) {
    control.reset();
  }
  return control;
}

// What every instance keeps: its control, serial and class, and how it reports a call.
class Reporter {
 public:
  // The control must be found before the serial is chosen, which holds because control_ is
  // declared before serial_. Serials from the control are shared by the builds that use it, so an
  // old and a new instance can be told apart in its log.
  Reporter(oru::IServiceLocator* locator, oru::clsid_t clsid)
      : control_(FindControl(locator)),
        serial_(control_ ? control_->NextSerial() : ++g_serials),
        clsid_(clsid) {}
  // Runs for instances whose final construction failed too. The control is still held here, as
  // members are destroyed after the destructor body.
  ~Reporter() {
    // A destruction is logged only; its answer does not count.
    (void)Report(UpdatePoint::kDestruction);
  }
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  uint32_t serial() const { return serial_; }
  oru::clsid_t clsid() const { return clsid_; }

  // The control's answer for the call; 0 without a control.
  [[nodiscard]] oru::ResultCode Report(UpdatePoint point, uint32_t other = 0, uint32_t value = 0,
                                       const wstring_t* text = nullptr) const {
    if (!control_) return oru::kResultNoError;
    UpdateEvent event;
    event.point = point;
    event.version = kVersion;
    event.clsid = clsid_;
    event.serial = serial_;
    event.other = other;
    event.value = value;
    // The text is copied into the event, so the pointer need only stay valid for this call.
    if (text) event.text = *text;
    return control_->Report(event);
  }

 private:
  const oru::objptr_t<IUpdateControl> control_;
  const uint32_t serial_;
  const oru::clsid_t clsid_;
};

// IUpdateProbe and IUpdateExtra over a Reporter; version 2 lists IUpdateExtra among the
// interfaces of its classes.
class ProbeBase : public IUpdateProbe,
                  public IUpdateExtra,
                  public oru::ObjectRootEx<oru::StoreServiceStrategy> {
 public:
  ProbeBase(oru::IServiceLocator* locator, oru::clsid_t clsid)
      : ObjectRootEx(locator), reporter_(locator, clsid) {}

  // Reported here and not in the constructor, because this step can hand a failure back as a
  // result code.
  oru::ResultCode FinalConstruct() { return reporter_.Report(UpdatePoint::kConstruction); }

  uint32_t Version() override { return kVersion; }
  uint32_t Serial() override { return reporter_.serial(); }
  oru::clsid_t Clsid() override { return reporter_.clsid(); }
  uint32_t Extra() override { return kExtraAnswer; }

 protected:
  const Reporter& reporter() const { return reporter_; }

 private:
  Reporter reporter_;
};

// The two delegates share the name of their third operation; these give each its own, so that
// the log tells which one was asked to roll back.
struct FileDelegate : updater::IUpdateDelegate {
  // Both delegate bases declare RollbackUpdate with the same signature, so a single override in
  // Full would serve both and lose the difference. Making it final here leaves the renamed method
  // as the one to implement.
  oru::ResultCode RollbackUpdate() final { return RollbackFileUpdate(); }
  virtual oru::ResultCode RollbackFileUpdate() = 0;

 protected:
  ~FileDelegate() = default;
};

struct StorageDelegate : updater::IStorageUpdateDelegate {
  oru::ResultCode RollbackUpdate() final { return RollbackStorageUpdate(); }
  virtual oru::ResultCode RollbackStorageUpdate() = 0;

 protected:
  ~StorageDelegate() = default;
};

// Each build inherits and implements IUpdateExtra, but the list of offered interfaces depends on
// the version: for Plain, version 1 lists IUpdateProbe alone and version 2 lists IUpdateProbe and
// IUpdateExtra.
template <class... I>
using VersionInterfaces =
    std::conditional_t<kVersion >= 2, oru::Interfaces<I..., IUpdateExtra>, oru::Interfaces<I...>>;

// Most methods turn their arguments into one event and return the control's answer unchanged. The
// settings methods also keep state, which changes only when the control answers with success.
// Storage pointers are neither used nor kept.
class Full : public ProbeBase,
             public ulm::IObjectState,
             public ulm::IStorageObjectState,
             public FileDelegate,
             public StorageDelegate,
             public IUpdateConstruct,
             public IUpdateSettings {
 public:
  using Interfaces = VersionInterfaces<IUpdateProbe, ulm::IObjectState, ulm::IStorageObjectState,
                                       updater::IUpdateDelegate, updater::IStorageUpdateDelegate,
                                       IUpdateConstruct, IUpdateSettings>;

  explicit Full(oru::IServiceLocator* locator) : ProbeBase(locator, kFullClsid) {}

  oru::ResultCode Verify(oru::IObject* previous) override {
    // The serial of the previous instance goes into the event's other field, so the log shows
    // which pair was compared.
    return reporter().Report(UpdatePoint::kVerify, SerialOf(previous));
  }
  oru::ResultCode Init(oru::IObject* previous) override {
    return reporter().Report(UpdatePoint::kInit, SerialOf(previous));
  }
  oru::ResultCode SetStorage(storage::IDataStorage* /*storage*/) override {
    return reporter().Report(UpdatePoint::kSetStorage);
  }

  oru::ResultCode VerifyUpdate(const vector_t<ulm::UpdateCategory>& categories) override {
    return ReportCategories(UpdatePoint::kVerifyUpdate, categories);
  }
  oru::ResultCode HandleUpdate(const vector_t<ulm::UpdateCategory>& categories) override {
    return ReportCategories(UpdatePoint::kHandleUpdate, categories);
  }
  oru::ResultCode VerifyUpdate(storage::IDataStorage* /*storage*/,
                               const storage::DataStorageChange* change) override {
    return ReportChange(UpdatePoint::kStorageVerifyUpdate, change);
  }
  oru::ResultCode HandleUpdate(storage::IDataStorage* /*storage*/,
                               const storage::DataStorageChange* change) override {
    return ReportChange(UpdatePoint::kStorageHandleUpdate, change);
  }
  oru::ResultCode RollbackFileUpdate() override {
    return reporter().Report(UpdatePoint::kRollbackUpdate);
  }
  oru::ResultCode RollbackStorageUpdate() override {
    return reporter().Report(UpdatePoint::kStorageRollbackUpdate);
  }

  oru::ResultCode Construct(const void* settings) override {
    return TakeSettings(UpdatePoint::kConstruct, settings);
  }
  oru::ResultCode SetSettings(const void* settings) override {
    return TakeSettings(UpdatePoint::kSetSettings, settings);
  }
  // The caller's pointer must refer to an UpdateSettings. It is written only after a successful
  // answer, so a failure leaves the caller's data as it was.
  oru::ResultCode GetSettings(void* settings) override {
    if (!settings) return oru::kResultInvalidArgument;
    // Held across the report, so the level and label logged are the ones copied out. The control
    // takes its own lock inside this one and does not call back into the service, so the order of
    // the two locks stays the same.
    platform::MutexLock lock(mutex_);
    const oru::ResultCode answer =
        reporter().Report(UpdatePoint::kGetSettings, 0, settings_.level, &settings_.label);
    if (oru::Succeeded(answer)) *static_cast<UpdateSettings*>(settings) = settings_;
    return answer;
  }

 private:
  oru::ResultCode ReportCategories(UpdatePoint point,
                                   const vector_t<ulm::UpdateCategory>& categories) const {
    // Only the first name is logged, with the number of categories beside it: three categories
    // give value 3 and the name of the first. An empty list gives 0 and no text.
    const wstring_t* first = categories.empty() ? nullptr : &categories[0].name;
    return reporter().Report(point, 0, categories.size(), first);
  }
  oru::ResultCode ReportChange(UpdatePoint point, const storage::DataStorageChange* change) const {
    // A null change is still reported, with value 0 and no text.
    if (!change) return reporter().Report(point);
    return reporter().Report(point, 0, change->entries.size(), &change->storage_path);
  }
  oru::ResultCode TakeSettings(UpdatePoint point, const void* settings) {
    // Null is refused before the report, so such a call leaves no entry in the log.
    if (!settings) return oru::kResultInvalidArgument;
    const auto& given = *static_cast<const UpdateSettings*>(settings);
    platform::MutexLock lock(mutex_);
    const oru::ResultCode answer = reporter().Report(point, 0, given.level, &given.label);
    // A refused call keeps the earlier settings, so a later GetSettings still gives the last
    // accepted ones.
    if (oru::Succeeded(answer)) settings_ = given;
    return answer;
  }

  platform::Mutex mutex_;
  UpdateSettings settings_ ORU_GUARDED_BY(mutex_);
};

class Plain : public ProbeBase {
 public:
  using Interfaces = VersionInterfaces<IUpdateProbe>;

  explicit Plain(oru::IServiceLocator* locator) : ProbeBase(locator, kPlainClsid) {}
};

constexpr oru::ClassEntry kClasses[] = {
    {kFullClsid, &oru::GetStaticFactory<Full>},
    {kPlainClsid, &oru::GetStaticFactory<Plain>},
};

// The factory export asks the control first, so that a test can fail it per class.
oru::ResultCode FindFactory(oru::IServiceLocator* locator, oru::clsid_t clsid,
                            oru::IObjectFactory** out) {
#if defined(UPDATE_SERVICE_UNLOADABLE)
  // The call is what puts the undefined symbol into the library; the declaration alone would leave
  // no reference to it.
  update_service_missing_dependency();
#endif
  *out = nullptr;
  // The class id is reported before the table is searched, so requests for unknown ids are logged
  // too.
  if (const oru::objptr_t<IUpdateControl> control = FindControl(locator)) {
    UpdateEvent event;
    event.point = UpdatePoint::kFactory;
    event.version = kVersion;
    event.clsid = clsid;
    const oru::ResultCode answer = control->Report(event);
    // The out pointer is already null here, so a refused request hands back no factory.
    if (oru::Failed(answer)) return answer;
  }
  return oru::GetClassFactory(kClasses, clsid, out);
}

}  // namespace
}  // namespace oru_test::update_service

// Takes a function here in place of a class table, which lets the control be asked on each factory
// request.
ORU_MODULE_EXPORTS(oru_test::update_service::FindFactory)
