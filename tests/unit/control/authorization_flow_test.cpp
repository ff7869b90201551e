// The PIN, "auth", "control", the host user's switches and the brake on
// repeated wrong PINs, through the dispatcher.
#include <gtest/gtest.h>

#include "unit/control/control_fixture.h"

namespace vq {
namespace {

using namespace std::chrono_literals;
using control_test::ControlFixture;
using Strings = std::vector<std::string>;

using AuthorizationTest = ControlFixture;

TEST_F(AuthorizationTest, PinIsSixRandomDigitsUnlessTheEnvironmentFixesIt) {
  random.pushUniform(42);  // after the 123456 of the fixture
  dispatcher();
  EXPECT_EQ(state.controlPIN, "123456");
  EXPECT_FALSE(state.pinLockedByEnv);
  onStrand([&] { dispatcher().regeneratePIN(); });
  EXPECT_EQ(state.controlPIN, "000042");
  EXPECT_EQ(random.bounds(), (std::vector<uint64_t>{1000000, 1000000}));
  for (const auto& line : logs) EXPECT_EQ(line.find("000042"), std::string::npos) << line;
}

TEST_F(AuthorizationTest, ControlTokenIsTheLockedPin) {
  env.set("CONTROL_TOKEN", "Sesame 1");
  dispatcher();
  EXPECT_EQ(state.controlPIN, "Sesame 1");
  EXPECT_TRUE(state.pinLockedByEnv);
  onStrand([&] { dispatcher().regeneratePIN(); });
  EXPECT_EQ(state.controlPIN, "Sesame 1");
  EXPECT_TRUE(random.bounds().empty());

  for (const char* wrong : {"sesame 1", "Sesame 1 ", "Sesame", ""}) {
    deliverJson(Json{{"type", "auth"}, {"token", wrong}});
    EXPECT_FALSE(state.controlAuthed) << wrong;
  }
  deliverJson(Json{{"type", "auth"}, {"token", "Sesame 1"}});
  EXPECT_TRUE(state.controlAuthed);
}

TEST_F(AuthorizationTest, EmptyTokenVariableDrawsAPin) {
  env.set("CONTROL_TOKEN", "");
  dispatcher();
  EXPECT_EQ(state.controlPIN, "123456");
  EXPECT_FALSE(state.pinLockedByEnv);
}

TEST_F(AuthorizationTest, AuthAnswersAndStoresTheResult) {
  dispatcher();
  struct Case {
    const char* message;
    bool ok;
  };
  const Case cases[] = {
      {R"({"type":"auth","token":"123456"})", true},
      {R"({"type":"auth","token":"12345"})", false},  // a failure clears an earlier success
      {R"({"type":"auth","token":"123456"})", true},
      {R"({"type":"auth","token":123456})", false},
      {R"({"type":"auth"})", false},
  };
  for (const auto& c : cases) {
    clearSent();
    deliver(control, c.message);
    EXPECT_EQ(state.controlAuthed, c.ok) << c.message;
    EXPECT_EQ(reliable->messages().front(), (Json{{"type", "auth"}, {"ok", c.ok}})) << c.message;
    EXPECT_EQ(control->types(), Strings{"ack"});
    EXPECT_EQ(logs, Strings{c.ok ? "[control] auth=true" : "[control] auth=false"}) << c.message;
  }
}

TEST_F(AuthorizationTest, ControlIsEnabledOnlyWhenGrantedAndTrusted) {
  struct Case {
    const char* name;
    std::string room;
    bool allow, authed, trusted, enable;
    bool enabled;
    Strings answers;
  };
  const Strings stateAck = {"control_state", "ack"};
  const Strings stateAckPermission = {"control_state", "ack", "permission_required"};
  const Case cases[] = {
      {"granted", "room", true, true, true, true, true, stateAck},
      {"not authorized", "room", true, false, true, true, false, stateAck},
      {"demo room needs no PIN", "demo", true, false, true, true, true, stateAck},
      {"host user disallows", "room", false, true, true, true, false, stateAck},
      {"demo room, host user disallows", "demo", false, false, true, true, false, stateAck},
      {"untrusted", "room", true, true, false, true, false, stateAckPermission},
      {"untrusted and not granted", "room", true, false, false, true, false, stateAckPermission},
      {"disable, untrusted: no permission notice", "room", true, true, false, false, false, stateAck},
      {"disable", "room", true, true, true, false, false, stateAck},
  };
  dispatcher();
  for (const auto& c : cases) {
    state.roomId = c.room;
    state.allowRemoteControl = c.allow;
    state.controlAuthed = c.authed;
    state.controlEnabled = !c.enabled;
    sink.setTrusted(c.trusted);
    clearSent();
    deliverJson(Json{{"type", "control"}, {"enable", c.enable}, {"req", 1}});
    EXPECT_EQ(state.controlEnabled, c.enabled) << c.name;
    EXPECT_EQ(reliable->types(), c.answers) << c.name;
    EXPECT_EQ(reliable->messages()[0], (Json{{"type", "control_state"}, {"enabled", c.enabled}})) << c.name;
    if (c.answers.size() == 3) {
      EXPECT_EQ(reliable->messages()[2], (Json{{"type", "permission_required"}, {"permission", "accessibility"}}));
    }
    EXPECT_EQ(sink.trustQueries(), std::vector<bool>{true}) << c.name << ": asked every time, with the prompt";
    EXPECT_EQ(logs.back(), c.enabled ? "[control] enabled=true" : "[control] enabled=false") << c.name;
    sink.clearTrustQueries();
  }
}

TEST_F(AuthorizationTest, AFailedAuthLeavesEnabledControlRunning) {
  enableControl();
  deliver(R"({"type":"auth","token":"wrong"})");
  EXPECT_FALSE(state.controlAuthed);
  deliver(R"({"type":"mouseMove","x":0,"y":0})");
  EXPECT_EQ(sink.mouseEvents().size(), 1u);
}

TEST_F(AuthorizationTest, WithdrawingControlNotifiesAndNeedsNoNewPin) {
  enableControl();
  onStrand([&] { dispatcher().setAllowRemoteControl(false); });
  EXPECT_FALSE(state.controlEnabled);
  EXPECT_EQ(reliable->messages(), (std::vector<Json>{{{"type", "control_state"}, {"enabled", false}}}));

  clearSent();
  onStrand([&] { dispatcher().setAllowRemoteControl(false); });
  EXPECT_TRUE(nothingSent()) << "nothing to withdraw";

  deliver(R"({"type":"control","enable":true})");
  EXPECT_FALSE(state.controlEnabled);
  onStrand([&] { dispatcher().setAllowRemoteControl(true); });
  deliver(R"({"type":"control","enable":true})");
  EXPECT_TRUE(state.controlEnabled);
  EXPECT_TRUE(state.controlAuthed);
}

TEST_F(AuthorizationTest, NotificationsFollowTheirChannelRules) {
  dispatcher();
  state.controlEnabled = true;
  reliable->setState(webrtc::DataChannelState::Connecting);
  onStrand([&] { dispatcher().notifyControlState(); });
  EXPECT_EQ(control->types(), Strings{"control_state"}) << "State: reliable only when open";

  clearSent();
  control->setState(webrtc::DataChannelState::Connecting);
  onStrand([&] { dispatcher().notifyControlState(); });
  EXPECT_TRUE(nothingSent());

  onStrand([&] { dispatcher().notifyClientPermission("screen_recording"); });
  EXPECT_EQ(control->messages(), (std::vector<Json>{{{"type", "permission_required"}, {"permission", "screen_recording"}}}))
      << "on control whatever its state";
  state.controlDC = nullptr;
  onStrand([&] { dispatcher().notifyClientPermission("screen_recording"); });
  EXPECT_TRUE(reliable->sent.empty());

  onStrand([&] { dispatcher().setFileReceiveAllowed(false); });
  onStrand([&] { dispatcher().setFileReceiveAllowed(true); });
  EXPECT_EQ(logs, (Strings{"[file] allow incoming files = false", "[file] allow incoming files = true"}));
}

class AuthThrottleTest : public ControlFixture {
protected:
  bool attempt(const std::string& token) {
    reliable->sent.clear();
    deliverJson(Json{{"type", "auth"}, {"token", token}, {"req", 1}});
    const auto answers = reliable->messages();
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers.back(), (Json{{"type", "ack"}, {"req", 1}}));
    return answers.front().value("ok", false);
  }
  void failTimes(int n) {
    for (int i = 0; i < n; ++i) EXPECT_FALSE(attempt("000000"));
  }
};

TEST_F(AuthThrottleTest, RepeatedFailuresMakeTheNextAttemptWait) {
  dispatcher();
  failTimes(6);  // five free, the sixth starts a 2 s wait
  logs.clear();
  EXPECT_FALSE(attempt("123456")) << "refused unchecked while waiting";
  EXPECT_FALSE(state.controlAuthed);
  EXPECT_EQ(logs, (Strings{"[control] auth throttled", "[control] auth=false"}));
  clock.advance(2s);
  EXPECT_FALSE(attempt("000000"));  // the seventh: now 4 s
  clock.advance(3s);
  EXPECT_FALSE(attempt("123456"));
  clock.advance(1s);
  EXPECT_TRUE(attempt("123456"));
  EXPECT_TRUE(state.controlAuthed);
  failTimes(5);
  EXPECT_TRUE(attempt("123456")) << "a correct PIN started the count again";
  for (const auto& line : logs) EXPECT_EQ(line.find("123456"), std::string::npos) << line;
}

TEST_F(AuthThrottleTest, NewPeerAndNewPinLiftThePeersBrake) {
  dispatcher();
  failTimes(6);
  EXPECT_FALSE(attempt("123456"));
  onStrand([&] { dispatcher().onPeerConnectionReplaced(); });
  EXPECT_TRUE(attempt("123456"));

  failTimes(6);
  random.pushUniform(654321);
  onStrand([&] { dispatcher().regeneratePIN(); });
  EXPECT_TRUE(attempt("654321"));
}

TEST_F(AuthThrottleTest, DemoRoomIsNeverThrottled) {
  state.roomId = "demo";
  dispatcher();
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(attempt("anything"));
}

}  // namespace
}  // namespace vq
