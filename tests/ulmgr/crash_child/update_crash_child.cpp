// update_crash_child.cpp - the child process of the update crash test: a product over a folder
// that the test prepared, which installs version 2 and version 1 of update_service.dll into its
// update category's storage by turns and reports each change, until it is killed.
//
//   update_crash_child FOLDER
//
// Setup ends with "ready"; each finished update prints "updated N VERSION"; any failure prints
// "error ..." and ends the program.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "oru/result.h"
#include "tests/ulmgr/src/update_product.h"

namespace {

void Say(const std::string& line) {
  const std::string text = line + "\n";
  // Unbuffered: the parent must see the line before a kill can come.
  (void)!::write(STDOUT_FILENO, text.data(), text.size());
}

[[noreturn]] void Fail(const std::string& what, oru::ResultCode code = 0) {
  Say("error " + what + " " + std::to_string(code));
  std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage");
  oru_test::UpdateProduct product(argv[1], false);
  product.host.tracer.SetThreshold(oru::kTraceError);
  if (const oru::ResultCode code = product.Start(); oru::Failed(code)) Fail("start", code);
  if (product.VersionOf(oru_test::update_service::kFullKey) != 1) Fail("version 1");
  Say("ready");
  for (uint32_t round = 0;; ++round) {
    const uint32_t version = round % 2 == 0 ? 2 : 1;
    product.Install(version == 2 ? "v2" : "v1");
    const oru::ResultCode code = product.ReportChange({oru_test::kUpdateModuleFile});
    if (oru::Failed(code)) Fail("update", code);
    if (product.VersionOf(oru_test::update_service::kFullKey) != version) Fail("swap");
    if (const oru::ResultCode collected = product.Collect(); oru::Failed(collected)) {
      Fail("collect", collected);
    }
    Say("updated " + std::to_string(round) + " " + std::to_string(version));
  }
}
