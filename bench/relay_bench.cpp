// The relay on loopback: one host and one viewer in a room, 1 KiB "ice"
// messages from the host to the viewer.
//   BM_RelayThroughput  messages per second with the host writing flat out
//   BM_RelayLatency     one message at a time, send to receive (p50/p99 in µs)
//
//   build/bench/relay_bench
#include <utility>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "base/json.h"
#include "base/log.h"
#include "relay_server.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

class Client {
public:
  Client(uint16_t port, const vq::Json& join) {
    ws_.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    ws_.next_layer().set_option(tcp::no_delay(true));
    ws_.handshake("127.0.0.1", "/ws");
    ws_.text(true);
    send(join.dump());
  }
  void send(const std::string& text) { ws_.write(asio::buffer(text)); }
  std::string read() {
    buffer_.consume(buffer_.size());
    ws_.read(buffer_);
    return beast::buffers_to_string(buffer_.data());
  }
  // Waits for the broadcast of a chat message of its own: by then the relay
  // has handled everything this client sent before.
  void sync(const std::string& marker) {
    send(vq::Json{{"type", "chat_send"}, {"text", marker}}.dump());
    while (read().find(marker) == std::string::npos) {
    }
  }

private:
  asio::io_context io_;
  websocket::stream<tcp::socket> ws_{io_};
  beast::flat_buffer buffer_;
};

std::string iceMessage(std::size_t size) {
  vq::Json j{{"type", "ice"},
             {"candidate", {{"candidate", ""}, {"sdpMid", "0"}, {"sdpMLineIndex", 0}}}};
  std::size_t base = j.dump().size();
  j["candidate"]["candidate"] = std::string(size > base ? size - base : 0, 'c');
  return j.dump();
}

struct Room {
  Room() {
    vq::setLogSink([](std::string_view) {});
    relay.start();
    host = std::make_unique<Client>(relay.port(), vq::Json{{"type", "join"}, {"room", "bench"}, {"role", "host"}});
    host->sync("host");
    viewer = std::make_unique<Client>(relay.port(), vq::Json{{"type", "join"}, {"room", "bench"}, {"role", "viewer"}});
    viewer->sync("viewer");
    host->sync("both");  // drains the viewer's broadcast from the host's side
  }
  ~Room() {
    host.reset();
    viewer.reset();
    relay.stop();
    vq::setLogSink({});
  }
  static vq::relay::RelayServerOptions options() {
    vq::relay::RelayServerOptions o;
    o.port = 0;
    return o;
  }
  vq::relay::RelayServer relay{options()};
  std::unique_ptr<Client> host;
  std::unique_ptr<Client> viewer;
};

const std::string kMessage = iceMessage(1024);

void BM_RelayThroughput(benchmark::State& state) {
  Room room;
  const int batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto start = Clock::now();
    std::thread writer([&] {
      for (int i = 0; i < batch; ++i) room.host->send(kMessage);
    });
    for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(room.viewer->read());
    writer.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * batch);
  state.SetBytesProcessed(state.iterations() * batch * static_cast<int64_t>(kMessage.size()));
}
BENCHMARK(BM_RelayThroughput)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RelayLatency(benchmark::State& state) {
  Room room;
  std::vector<double> samples;
  samples.reserve(100000);
  for (auto _ : state) {
    auto start = Clock::now();
    room.host->send(kMessage);
    benchmark::DoNotOptimize(room.viewer->read());
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    samples.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(samples.begin(), samples.end());
  auto pct = [&](double p) { return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))]; };
  state.counters["p50_us"] = pct(0.50) * 1e6;
  state.counters["p99_us"] = pct(0.99) * 1e6;
}
BENCHMARK(BM_RelayLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
