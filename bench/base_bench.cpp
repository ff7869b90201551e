// Costs of the base toolkit on the hot paths: every data-channel message is
// validated and parsed, chat text is cut by grapheme, file chunks may arrive
// as Base64.
#include <string>

#include <benchmark/benchmark.h>

#include "base/base64.h"
#include "base/json.h"
#include "base/sha256.h"
#include "base/text.h"

namespace {

const std::string kMouseMove = R"({"type":"mouseMove","x":0.51234,"y":0.25,"buttons":0,"ts":1717171717171})";

void BM_ParseControlMessage(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = vq::parseJsonObject(kMouseMove);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMouseMove.size()));
}
BENCHMARK(BM_ParseControlMessage);

void BM_ValidateUtf8(benchmark::State& state) {
  std::string text;
  while (text.size() < 64 * 1024) text += "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x91\x8d plain ascii text, ";
  for (auto _ : state) benchmark::DoNotOptimize(vq::isValidUtf8(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ValidateUtf8);

void BM_LowerCase(benchmark::State& state) {
  const std::string room = "Team-\xc3\x84-Room-\xc4\xb0";
  for (auto _ : state) benchmark::DoNotOptimize(vq::toLowerFull(room));
}
BENCHMARK(BM_LowerCase);

void BM_TruncateChat(benchmark::State& state) {
  std::string text;
  while (text.size() < 4096) text += "hello \xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7 e\xcc\x81 ";
  for (auto _ : state) benchmark::DoNotOptimize(vq::truncateGraphemes(text, 500));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TruncateChat);

void BM_Base64Decode(benchmark::State& state) {
  const std::string encoded = vq::base64Encode(std::string(16 * 1024, '\x5a'));
  for (auto _ : state) benchmark::DoNotOptimize(vq::base64Decode(encoded));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * encoded.size()));
}
BENCHMARK(BM_Base64Decode);

void BM_Sha256(benchmark::State& state) {
  const std::string uuid = "4c4c4544-0042-3510-8052-b4c04f333132";
  for (auto _ : state) benchmark::DoNotOptimize(vq::sha256(uuid));
}
BENCHMARK(BM_Sha256);

}  // namespace

BENCHMARK_MAIN();
