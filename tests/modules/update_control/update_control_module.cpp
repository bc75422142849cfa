// update_control_module.cpp - the update control, its handler face, and the two exports of
// update_control.dll.

#include <atomic>
#include <map>
#include <tuple>
#include <vector>

#include "oru/class_table.h"
#include "oru/generic_object_factory.h"
#include "oru/module_exports.h"
#include "oru/objptr.h"
#include "oru/result.h"
#include "oru/service_strategy.h"
#include "platform/mutex.h"
#include "platform/thread_annotations.h"
#include "tests/modules/update_control/update_control.h"
#include "tests/modules/update_v1/update_service.h"

namespace oru_test::update_control {
namespace {

using update_service::IUpdateProbe;

// Serial, version and class of an instance that the handler is given; zeros for none.
void DescribeInstance(oru::IObject* instance, uint32_t* serial, uint32_t* version,
                      oru::clsid_t* clsid) {
  const oru::objptr_t<IUpdateProbe> probe = update_service::ProbeOf(instance);
  // Without a probe the outputs stay as they were, so callers must pass fields already set to
  // zero.
  if (!probe) return;
  *serial = probe->Serial();
  if (version) *version = probe->Version();
  if (clsid) *clsid = probe->Clsid();
}

// Keeps the switches, the log and the table of live instances behind one mutex. Calls from service
// instances and from the handler methods meet in Report, which picks the answer, updates the live
// table and appends to the log in one locked step, so the log order is the order in which answers
// were given. The handler methods build their event first and take no lock themselves.
class UpdateControl : public IUpdateControl,
                      public ulm::IServiceHandler,
                      public oru::ObjectRootEx<oru::NoServiceStrategy> {
 public:
  using Interfaces = oru::Interfaces<IUpdateControl>;

  void SetSwitch(UpdatePoint point, uint32_t version, oru::clsid_t clsid,
                 oru::ResultCode answer) override {
    platform::MutexLock lock(mutex_);
    // Setting the same point, version and class again replaces the earlier answer.
    switches_[{point, version, clsid}] = answer;
  }
  void ClearSwitches() override {
    platform::MutexLock lock(mutex_);
    switches_.clear();
  }

  uint32_t EventCount() override {
    platform::MutexLock lock(mutex_);
    return static_cast<uint32_t>(events_.size());
  }
  oru::ResultCode GetEvent(uint32_t index, UpdateEvent* out) override {
    if (!out) return oru::kResultInvalidArgument;
    platform::MutexLock lock(mutex_);
    // The bound is checked under the same lock as the copy, so a ClearEvents on another thread
    // can't empty the log in between.
    if (index >= events_.size()) return oru::kResultInvalidArgument;
    *out = events_[index];
    return oru::kResultNoError;
  }
  void ClearEvents() override {
    platform::MutexLock lock(mutex_);
    events_.clear();
  }
  // Counts by walking the live table: with serials 1 and 2 of version 1 and serial 3 of version 2,
  // version 1 gives 2 and version 0 gives 3.
  int32_t LiveInstances(uint32_t version) override {
    platform::MutexLock lock(mutex_);
    int32_t count = 0;
    for (const auto& [serial, its_version] : live_) {
      if (version == 0 || its_version == version) ++count;
    }
    return count;
  }

  oru::ResultCode GetHandler(ulm::IServiceHandler** out) override {
    if (!out) return oru::kResultInvalidArgument;
    *out = this;
    // The caller gets a reference of its own and must release it. The cast names the base whose
    // AddRef is meant.
    static_cast<IUpdateControl*>(this)->AddRef();
    return oru::kResultNoError;
  }

  // Starts at 1, which leaves 0 free to mean no instance. The atomic makes the lock unnecessary.
  uint32_t NextSerial() override { return ++serials_; }

  oru::ResultCode Report(const UpdateEvent& event) override {
    // Copied before the lock is taken, which keeps the copying of the text out of the locked part.
    UpdateEvent logged = event;
    platform::MutexLock lock(mutex_);
    logged.answer =
        event.point == UpdatePoint::kDestruction ? oru::kResultNoError : SwitchUnlocked(event);
    // An instance whose construction is made to fail does not enter the live table; its later
    // destruction report then erases nothing, and the count stays right.
    if (event.point == UpdatePoint::kConstruction && oru::Succeeded(logged.answer)) {
      live_[event.serial] = event.version;
    } else if (event.point == UpdatePoint::kDestruction) {
      live_.erase(event.serial);
    }
    events_.push_back(logged);
    return logged.answer;
  }

  // The handler face.
  oru::ResultCode CreateService(oru::service_key_t key, uint32_t /*reserved*/,
                                oru::IObject** out) override {
    if (!out) return oru::kResultInvalidArgument;
    *out = nullptr;
    UpdateEvent event;
    event.point = UpdatePoint::kCreateService;
    event.key = key;
    // The event has version and class 0, so a switch set for a particular version or class does
    // not match here.
    return Report(event);
  }
  oru::ResultCode ConfigureService(oru::service_key_t key, oru::IObject* instance) override {
    UpdateEvent event;
    event.point = UpdatePoint::kConfigureService;
    event.key = key;
    DescribeInstance(instance, &event.serial, &event.version, &event.clsid);
    return Report(event);
  }
  oru::ResultCode OnUpdate(oru::service_key_t key, oru::IObject* old_instance,
                           oru::IObject* new_instance) override {
    UpdateEvent event;
    event.point = UpdatePoint::kOnUpdate;
    event.key = key;
    DescribeInstance(new_instance, &event.serial, &event.version, &event.clsid);
    // Only the serial of the old instance is kept; the version and class fields already describe
    // the new one.
    DescribeInstance(old_instance, &event.other, nullptr, nullptr);
    return Report(event);
  }

 private:
  using SwitchKey = std::tuple<UpdatePoint, uint32_t, oru::clsid_t>;

  // Tries the four keys from most to least specific. For version 2 of some class, a switch for (2,
  // any class) beats one for (any version, that class). A switch set to 0 is also a match, so it
  // can exempt one version from a wider failure.
  oru::ResultCode SwitchUnlocked(const UpdateEvent& event) const ORU_REQUIRES(mutex_) {
    const SwitchKey candidates[] = {{event.point, event.version, event.clsid},
                                    {event.point, event.version, 0},
                                    {event.point, 0, event.clsid},
                                    {event.point, 0, 0}};
    for (const SwitchKey& key : candidates) {
      const auto found = switches_.find(key);
      if (found != switches_.end()) return found->second;
    }
    return oru::kResultNoError;
  }

  std::atomic<uint32_t> serials_{0};
  mutable platform::Mutex mutex_;
  std::map<SwitchKey, oru::ResultCode> switches_ ORU_GUARDED_BY(mutex_);
  std::vector<UpdateEvent> events_ ORU_GUARDED_BY(mutex_);
  // The version of each instance whose construction succeeded, by serial, until its destruction.
  std::map<uint32_t, uint32_t> live_ ORU_GUARDED_BY(mutex_);
};

constexpr oru::ClassEntry kClasses[] = {
    {kUpdateControlClsid, &oru::GetStaticFactory<UpdateControl, oru::SimpleObjectFactory>},
};

}  // namespace
}  // namespace oru_test::update_control

ORU_MODULE_EXPORTS(oru_test::update_control::kClasses)
