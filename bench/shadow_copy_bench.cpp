// shadow_copy_bench.cpp - shadow copies of a 10 MB module: a start that finds the copy of an
// earlier start (by the module's times and size, without reading it) against a first start that
// hashes and copies it; and hashing the module against reading it into OpenSSL's MD5 alone.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/wide_text.h"
#include "oru/types/basic_string.h"
#include "stand_ins/host/counting_allocator.h"
#include "stand_ins/host/service_locator.h"
#include "stand_ins/host/tracer.h"
#include "ulmgr/src/database.h"
#include "ulmgr/src/module_loader.h"
#include "ulmgr/src/shadow_copy.h"

namespace {

constexpr size_t kModuleSize = 10 * 1000 * 1000;
constexpr size_t kChunk = 2 * 1024 * 1024;

using bench::Wide;

// A module file of 10 MB and a shadow folder, in a folder of their own removed at the end.
class Files {
 public:
  Files() {
    std::filesystem::create_directory(ShadowFolder());
    std::string bytes(kModuleSize, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(Module(), std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
  }

  std::string Module() const { return folder_.File("module.dll"); }
  std::string ShadowFolder() const { return folder_.File("cache"); }
  void ClearShadowFolder() const {
    for (const auto& entry : std::filesystem::directory_iterator(ShadowFolder())) {
      std::filesystem::remove(entry.path());
    }
  }

 private:
  bench::Folder folder_;
};

struct Host {
  Host(const Files& files) { database.SetShadowFolder(Wide(files.ShadowFolder())); }

  stand_in::host::CountingAllocator allocator;
  stand_in::host::Tracer tracer{oru::kTraceError};
  stand_in::host::ServiceLocator locator{&allocator, &tracer};
  ulm::detail::Database database{&locator};
};

// The shadow copy that a new module entry asks for at a start.
void StartOnce(Host& host, const Files& files) {
  ulm::detail::ShadowCopyJob job(host.database);
  job.source_path = Wide(files.Module());
  benchmark::DoNotOptimize(ulm::detail::ModuleLoader::MakeShadowCopy(job));
}

// A later start: the copy of the first start is there.
void CachedStartOurs(benchmark::State& state) {
  Files files;
  Host host(files);
  StartOnce(host, files);
  for (auto _ : state) StartOnce(host, files);
}

// The first start: no copy yet, so the module is hashed and copied.
void CachedStartBase(benchmark::State& state) {
  Files files;
  Host host(files);
  for (auto _ : state) {
    state.PauseTiming();
    files.ClearShadowFolder();
    state.ResumeTiming();
    StartOnce(host, files);
  }
}

void HashOurs(benchmark::State& state) {
  Files files;
  const oru::types::wstring_t path = Wide(files.Module());
  stand_in::host::CountingAllocator allocator;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ulm::detail::ModuleLoader::ComputeFileMd5(path, &allocator));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kModuleSize));
}

// The same file read in the same chunks straight into OpenSSL's MD5.
void HashBase(benchmark::State& state) {
  Files files;
  std::vector<unsigned char> buffer(kChunk);
  for (auto _ : state) {
    const int fd = ::open(files.Module().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(got));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    ::close(fd);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kModuleSize));
}

BENCHMARK(CachedStartOurs)->Name("CachedStart/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(CachedStartBase)->Name("CachedStart/base")->Unit(benchmark::kMicrosecond);
BENCHMARK(HashOurs)->Name("Md5Of10MB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(HashBase)->Name("Md5Of10MB/base")->Unit(benchmark::kMillisecond);

}  // namespace
