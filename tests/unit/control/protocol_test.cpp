#include "control/protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "unit/control/recording_channel.h"

namespace vq {
namespace {

using control_test::RecordingChannel;
using webrtc::DataChannelState;

// Every rule over every combination of the two held channels' presence and
// state. Letters: C = "control", R = "control_reliable", Q = the request's own
// channel, - = not sent. Columns: Reply Same Fast Shape State ReliableOpen ControlHeld.
TEST(ChannelRules, Table) {
  enum Held { Absent, Connecting, Open, Closing };
  struct Row {
    Held control, reliable;
    const char* expected;
  };
  const Row rows[] = {
      {Absent, Absent, "QQ-----"},         {Absent, Connecting, "RQ-----"},
      {Absent, Open, "RQRRRR-"},           {Connecting, Absent, "QQ----C"},
      {Connecting, Connecting, "RQ----C"}, {Connecting, Open, "RQR-RRC"},
      {Open, Absent, "QQCCC-C"},          {Open, Connecting, "RQCCC-C"},
      {Open, Open, "RQCCRRC"},             {Closing, Open, "RQR-RRC"},
      {Open, Closing, "RQCCC-C"},
  };
  const ChannelRule rules[] = {ChannelRule::Reply, ChannelRule::Same,  ChannelRule::Fast,
                               ChannelRule::Shape, ChannelRule::State, ChannelRule::ReliableOpen,
                               ChannelRule::ControlHeld};
  auto make = [](Held h, const char* label) -> ChannelPtr {
    if (h == Absent) return nullptr;
    const DataChannelState s = h == Connecting ? DataChannelState::Connecting
                               : h == Open     ? DataChannelState::Open
                                               : DataChannelState::Closing;
    return std::make_shared<RecordingChannel>(label, s);
  };
  const ChannelPtr request = std::make_shared<RecordingChannel>("request");
  for (const Row& row : rows) {
    const ChannelPtr c = make(row.control, "control");
    const ChannelPtr r = make(row.reliable, "control_reliable");
    std::string got;
    for (ChannelRule rule : rules) {
      const ChannelPtr ch = channelFor(rule, c, r, request);
      got += !ch ? '-' : ch == c ? 'C' : ch == r ? 'R' : ch == request ? 'Q' : '?';
    }
    EXPECT_EQ(got, row.expected) << "control=" << row.control << " reliable=" << row.reliable;
  }
  // Without a request channel, Same and a Reply with no reliable channel send nothing.
  EXPECT_EQ(channelFor(ChannelRule::Same, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(channelFor(ChannelRule::Reply, nullptr, nullptr, nullptr), nullptr);
}

TEST(SendJson, CompactTextOrNothing) {
  auto ch = std::make_shared<RecordingChannel>("control");
  EXPECT_TRUE(sendJson(ch, Json{{"type", "x"}, {"a", Json::array({1, 2})}}));
  ASSERT_EQ(ch->sent.size(), 1u);
  EXPECT_FALSE(ch->sent[0].binary);
  EXPECT_EQ(ch->sent[0].data, R"({"a":[1,2],"type":"x"})");

  EXPECT_FALSE(sendJson(ch, Json{{"type", "x"}, {"text", std::string("\xff\xfe")}})) << "invalid UTF-8";
  EXPECT_FALSE(sendJson(nullptr, Json{{"type", "x"}}));
  EXPECT_EQ(ch->sent.size(), 1u);
}

TEST(SendAck, EchoesReqUnchangedOnlyWhenPresent) {
  struct Case {
    const char* name;
    std::optional<Json> req;
    const char* expected;
  };
  const Case cases[] = {
      {"number", Json(7), R"({"req":7,"type":"ack"})"},
      {"null", Json(nullptr), R"({"req":null,"type":"ack"})"},
      {"object", Json{{"k", "v"}}, R"({"req":{"k":"v"},"type":"ack"})"},
      {"absent", std::nullopt, R"({"type":"ack"})"},
  };
  for (const auto& c : cases) {
    auto ch = std::make_shared<RecordingChannel>("control", DataChannelState::Connecting);
    sendAck(ch, c.req ? &*c.req : nullptr);
    ASSERT_EQ(ch->sent.size(), 1u) << c.name << ": sent whatever the channel's state";
    EXPECT_EQ(ch->sent[0].data, c.expected) << c.name;
  }
}

TEST(PointerEcho, LatencyMembersOnlyWithATimestamp) {
  const PointerLatency lat{1000.5, 0.25};
  EXPECT_EQ(makePointerEcho(Json(0.5), Json(1), std::nullopt, lat), (Json{{"type", "ptr"}, {"x", 0.5}, {"y", 1}}));
  EXPECT_EQ(makePointerEcho(Json(0.5), Json(1), 990.0, lat),
            (Json{{"type", "ptr"},
                  {"x", 0.5},
                  {"y", 1},
                  {"inputLatency", 10.5},
                  {"processLatency", 0.25},
                  {"hostTimestamp", 1000.5}}));
}

}  // namespace
}  // namespace vq
