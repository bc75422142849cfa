// persistent_storage_adapter_test.cpp - the persistent storage adapter: forwarding, its
// interface cast, and the release callback by which its owner lets go.

#include "helpers/key_value_storage/persistent_storage_adapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "oru/result.h"
#include "oru/variant.h"

namespace {

using oru::ResultCode;
using tarvik::helpers::PersistentStorageAdapter;

// A storage node that answers every operation with its own code and counts its references.
class ScriptedNode final : public oru::IStorage {
 public:
  // The node lives on the test's stack, so the count is only recorded: Release at zero deletes
  // nothing, and the test can still read refs after the adapter is gone.
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  ResultCode QueryInterface(oru::iid_t iid, void** out) override {
    // Id 0 is accepted like IStorage's own id. On a refusal *out is left unwritten and no
    // reference is taken.
    if (iid != 0 && iid != oru::IStorage::kIid) return oru::kResultInterfaceNotSupported;
    AddRef();
    *out = static_cast<oru::IStorage*>(this);
    return 0;
  }
  ResultCode CreateChild(const char* n, oru::IStorage**) override {
    return Note("CreateChild", n, 1);
  }
  ResultCode RemoveChild(const char* n) override { return Note("RemoveChild", n, 2); }
  ResultCode GetChild(uint32_t, oru::IStorage**) override { return Note("GetChild", "", 3); }
  ResultCode OpenChild(const char* n, oru::IStorage**) override { return Note("OpenChild", n, 4); }
  ResultCode GetName(char*, uint32_t*) override { return Note("GetName", "", 5); }
  ResultCode GetChildCount(uint32_t*) override { return Note("GetChildCount", "", 6); }
  ResultCode GetChildName(uint32_t, char*, uint32_t*) override {
    return Note("GetChildName", "", 7);
  }
  ResultCode GetValueCount(uint32_t*) override { return Note("GetValueCount", "", 8); }
  ResultCode GetValueName(uint32_t, char*, uint32_t*) override {
    return Note("GetValueName", "", 9);
  }
  ResultCode WriteValue(const char* n, const oru::Variant*, uint32_t) override {
    return Note("WriteValue", n, 10);
  }
  ResultCode ReadValueAt(uint32_t, oru::Variant*, uint32_t) override {
    return Note("ReadValueAt", "", 11);
  }
  ResultCode ReadValue(const char* n, oru::Variant*, uint32_t) override {
    return Note("ReadValue", n, 12);
  }
  ResultCode Flush() override { return Note("Flush", "", 13); }

  uint32_t refs = 0;
  std::vector<std::string> calls;

 private:
  // Logs the call as "operation(name)" and returns the code it was given. CreateChild("a") thus
  // logs "CreateChild(a)" and answers 1, which lets a test tell from the result alone which
  // operation was reached.
  ResultCode Note(const char* operation, const char* name, int32_t code) {
    calls.push_back(std::string(operation) + "(" + name + ")");
    return code;
  }
};

// Stands in for the adapter's owner. It counts the references held on it and the release notices
// it gets, and deletes nothing at zero because it too lives on the stack.
class Owner final : public tarvik::helpers::IPersistentStorageReleaseCallback {
 public:
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }
  ResultCode QueryInterface(oru::iid_t, void**) override { return oru::kResultNotImplemented; }
  ResultCode OnPersistentStorageRelease() override {
    ++calls;
    // Runs while the adapter's own Release is still on the call stack, so a test can drop the
    // owner's reference re-entrantly. An empty function is skipped.
    if (on_release) on_release();
    return 0;
  }

  uint32_t refs = 0;
  int calls = 0;
  std::function<void()> on_release;
};

TEST(PersistentStorageAdapter, ForwardsEveryStorageOperation) {
  ScriptedNode node;
  {
    // The inner scope ends the adapter's life before the last check, which expects the node's
    // count to be back at 0.
    oru::objptr_t<oru::IPersistentStorage> storage(new PersistentStorageAdapter(&node, nullptr));
    oru::IStorage* child = nullptr;
    uint32_t number = 0;
    char buffer[4];
    oru::Variant value;
    // Elements of a braced list are evaluated left to right, so the calls reach the node in the
    // order written. That keeps node.calls[i] in step with answers[i]; reordering entries here
    // means renumbering the codes in ScriptedNode.
    const std::vector<std::pair<ResultCode, std::string>> answers = {
        {storage->CreateChild("a", &child), "CreateChild(a)"},
        {storage->RemoveChild("b"), "RemoveChild(b)"},
        {storage->GetChild(0, &child), "GetChild()"},
        {storage->OpenChild("c", &child), "OpenChild(c)"},
        {storage->GetName(buffer, &number), "GetName()"},
        {storage->GetChildCount(&number), "GetChildCount()"},
        {storage->GetChildName(0, buffer, &number), "GetChildName()"},
        {storage->GetValueCount(&number), "GetValueCount()"},
        {storage->GetValueName(0, buffer, &number), "GetValueName()"},
        {storage->WriteValue("d", &value, 0), "WriteValue(d)"},
        {storage->ReadValueAt(0, &value, 0), "ReadValueAt()"},
        {storage->ReadValue("e", &value, 0), "ReadValue(e)"},
        {storage->Flush(), "Flush()"},
    };
    for (size_t i = 0; i < answers.size(); ++i) {
      // The codes run from 1 in list order: entry 0, CreateChild, must answer 1 and entry 12,
      // Flush, must answer 13. A call forwarded to the wrong operation shows up in both the code
      // and the log.
      EXPECT_EQ(answers[i].first, static_cast<ResultCode>(i + 1)) << answers[i].second;
      EXPECT_EQ(node.calls[i], answers[i].second);
    }
    EXPECT_EQ(node.refs, 1u);
  }
  EXPECT_EQ(node.refs, 0u);
}

TEST(PersistentStorageAdapter, AnswersOnlyItsOwnInterface) {
  ScriptedNode node;
  oru::objptr_t<oru::IPersistentStorage> storage(new PersistentStorageAdapter(&node, nullptr));
  // Starts as a non-null pointer, so the null found after the refused query proves that the
  // adapter cleared it.
  void* out = &out;
  EXPECT_EQ(storage->QueryInterface(oru::IStorage::kIid, &out), oru::kResultInterfaceNotSupported);
  EXPECT_EQ(out, nullptr);
  for (oru::iid_t iid : {0u, 0x0eecd30au}) {
    ASSERT_EQ(storage->QueryInterface(iid, &out), 0);
    EXPECT_EQ(out, static_cast<oru::IPersistentStorage*>(storage.get()));
    // Gives back the reference that the successful query took; without it the adapter would
    // outlive storage and keep its hold on the node.
    static_cast<oru::IObject*>(out)->Release();
  }
}

TEST(PersistentStorageAdapter, WithoutACallbackOnlyTheLastReleaseDestroys) {
  ScriptedNode node;
  auto* adapter = new PersistentStorageAdapter(&node, nullptr);
  // A new adapter starts with a count of 0, as the first AddRef answers 1. The raw pointer lets
  // the test see each count itself.
  EXPECT_EQ(adapter->AddRef(), 1u);
  EXPECT_EQ(adapter->AddRef(), 2u);
  EXPECT_EQ(adapter->Release(), 1u);
  EXPECT_EQ(node.refs, 1u);
  EXPECT_EQ(adapter->Release(), 0u);
  EXPECT_EQ(node.refs, 0u);
}

TEST(PersistentStorageAdapter, TheServicesLastReleaseTellsTheOwnerOnce) {
  ScriptedNode node;
  Owner owner;
  auto* adapter = new PersistentStorageAdapter(&node, &owner);
  adapter->AddRef();  // the owner's reference, kept for reuse
  adapter->AddRef();  // the service's
  EXPECT_EQ(owner.refs, 1u);
  // The count falls from 2 to 1, which leaves only the owner's reference; this is the step that
  // triggers the callback. The adapter stays alive and can be handed out again.
  EXPECT_EQ(adapter->Release(), 1u);
  EXPECT_EQ(owner.calls, 1);
  adapter->AddRef();
  // This time the owner lets go from inside the call, which destroys the adapter.
  owner.on_release = [&] { EXPECT_EQ(adapter->Release(), 0u); };
  // The outer Release takes the count from 2 to 1 and calls the owner, whose nested Release takes
  // it to 0 and destroys the adapter. The outer call must still answer 1, so its result cannot be
  // read from the object after the callback.
  EXPECT_EQ(adapter->Release(), 1u);
  EXPECT_EQ(owner.calls, 2);
  EXPECT_EQ(node.refs, 0u);
  // The adapter held one reference on its owner throughout its life and gives it back on
  // destruction.
  EXPECT_EQ(owner.refs, 0u);
}

}  // namespace
