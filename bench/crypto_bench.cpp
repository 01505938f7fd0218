// Throughput of the engine's MD5 and Blowfish-CBC against the system OpenSSL in the same
// run. Buffers are the sizes the engine ciphers and digests: a 4 KiB page and a 64 KiB
// copy slice. The ratios (ours / OpenSSL, higher is better) print after the table. Both sides work
// on the same buffers in memory and make no system call.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>
#include <openssl/blowfish.h>
#include <openssl/evp.h>
#include <openssl/md5.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/core/values/blowfish.h"
#include "engine/core/values/md5.h"

namespace {

std::vector<uint8_t> Data(size_t length) {
  std::vector<uint8_t> data(length);
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(i * 131 + 17);
  return data;
}

const cairn::MD5Digest kKey = cairn::MD5DigestOfString("benchmark password");

void MD5Ours(benchmark::State& state) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    cairn::MD5Digest digest = cairn::MD5DigestOfBuffer(data.data(), data.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void MD5OpenSSL(benchmark::State& state) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const EVP_MD* md5 = EVP_md5();
  for (auto _ : state) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestInit_ex(context, md5, nullptr);
    EVP_DigestUpdate(context, data.data(), data.size());
    EVP_DigestFinal_ex(context, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BlowfishEncryptOurs(benchmark::State& state) {
  std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  cairn::BlowfishContext context;
  cairn::BlowfishInit(context, kKey.data(), kKey.size());
  for (auto _ : state) {
    cairn::BlowfishEncryptBuffer(context, data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BlowfishDecryptOurs(benchmark::State& state) {
  std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  cairn::BlowfishContext context;
  cairn::BlowfishInit(context, kKey.data(), kKey.size());
  for (auto _ : state) {
    cairn::BlowfishDecryptBuffer(context, data.data(), data.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// OpenSSL's Blowfish (kept in its legacy part) through the low-level interface, with a
// fresh zero IV per buffer as the engine uses it.
void BlowfishOpenSSL(benchmark::State& state, int direction) {
  std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  BF_KEY key;
  BF_set_key(&key, static_cast<int>(kKey.size()), kKey.data());
  for (auto _ : state) {
    unsigned char iv[8] = {};
    BF_cbc_encrypt(data.data(), data.data(), static_cast<long>(data.size()), &key, iv, direction);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
void BlowfishEncryptOpenSSL(benchmark::State& state) { BlowfishOpenSSL(state, BF_ENCRYPT); }
void BlowfishDecryptOpenSSL(benchmark::State& state) { BlowfishOpenSSL(state, BF_DECRYPT); }

BENCHMARK(MD5Ours)->Arg(4096)->Arg(65536);
BENCHMARK(MD5OpenSSL)->Arg(4096)->Arg(65536);
BENCHMARK(BlowfishEncryptOurs)->Arg(4096)->Arg(65536);
BENCHMARK(BlowfishEncryptOpenSSL)->Arg(4096)->Arg(65536);
BENCHMARK(BlowfishDecryptOurs)->Arg(4096)->Arg(65536);
BENCHMARK(BlowfishDecryptOpenSSL)->Arg(4096)->Arg(65536);

// Prints the usual table and keeps each run's bytes per second for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // With repetitions the median (reported after the single runs) is the one kept.
      const bool usable = run.run_type == Run::RT_Iteration || run.aggregate_name == "median";
      if (!usable || run.error_occurred) continue;
      const auto found = run.counters.find("bytes_per_second");
      if (found != run.counters.end()) rates[run.run_name.str()] = found->second.value;
    }
  }
  std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nThroughput ratio, ours / OpenSSL (target >= 0.70):\n");
  const char* pairs[][3] = {
      {"MD5", "MD5Ours", "MD5OpenSSL"},
      {"Blowfish-CBC encrypt", "BlowfishEncryptOurs", "BlowfishEncryptOpenSSL"},
      {"Blowfish-CBC decrypt", "BlowfishDecryptOurs", "BlowfishDecryptOpenSSL"},
  };
  for (const auto& pair : pairs) {
    for (const char* size : {"4096", "65536"}) {
      const auto ours = reporter.rates.find(std::string(pair[1]) + "/" + size);
      const auto theirs = reporter.rates.find(std::string(pair[2]) + "/" + size);
      if (ours == reporter.rates.end() || theirs == reporter.rates.end() || theirs->second <= 0) continue;
      std::printf("  %-22s %6s bytes: %.2f\n", pair[0], size, ours->second / theirs->second);
    }
  }
  return 0;
}
