// Requests handed to the services (clipboard, cursor, files, commands,
// diagnostics): gates, required members, acknowledgements, and the stand-ins.
#include <gtest/gtest.h>

#include "control/null_services.h"
#include "unit/control/control_fixture.h"

namespace vq {
namespace {

using control_test::ControlFixture;
using control_test::RecordingChannel;
using Strings = std::vector<std::string>;

// Every service at once, recording its calls as text.
struct RecordingServices final : ClipboardService, CursorService, FileReceiver, CommandRunner, DiagnosticsService {
  void sendClipboardContent(const std::shared_ptr<webrtc::DataChannel>& ch) override {
    calls.push_back("sendClipboardContent " + ch->label());
  }
  void setClipboardContent(const std::string& text) override { calls.push_back("setClipboardContent " + text); }
  void setClipboardSyncEnabled(bool on) override { calls.push_back(std::string("setClipboardSyncEnabled ") + (on ? "1" : "0")); }
  std::string getCurrentCursorShape() override {
    calls.push_back("getCurrentCursorShape");
    return "text";
  }
  void sendCursorShape(const std::string& shape) override { calls.push_back("sendCursorShape " + shape); }
  void fileStart(const std::string& id, const std::string& name, int64_t size,
                 std::shared_ptr<webrtc::DataChannel> ch) override {
    calls.push_back("fileStart " + id + " " + name + " " + std::to_string(size) + " " + ch->label());
  }
  void fileChunk(const std::string& id, const std::string& data) override { calls.push_back("fileChunk " + id + " " + data); }
  void fileEnd(const std::string& id, std::shared_ptr<webrtc::DataChannel> ch) override {
    calls.push_back("fileEnd " + id + " " + ch->label());
  }
  void appendBinary(const std::string& bytes) override { calls.push_back("appendBinary " + bytes); }
  Resolved resolveAllowedCommand(const std::string& id, const std::string& fallback) override {
    calls.push_back("resolve " + id + "|" + fallback);
    if (id == "open-terminal") return {"open -a Terminal", false};
    return {};
  }
  void runCommandAsync(const std::string& line, bool elevate, Done done) override {
    calls.push_back("run " + line + (elevate ? " elevated" : ""));
    pendingDone = std::move(done);
  }
  void openActivityMonitor(std::optional<int64_t> pid) override {
    calls.push_back("openActivityMonitor " + (pid ? std::to_string(*pid) : std::string("-")));
  }
  Json run() override {
    calls.push_back("diagnostics");
    return {{"os", "x"}};
  }

  Strings calls;
  Done pendingDone;
};

class ServiceRoutingTest : public ControlFixture {
protected:
  void useRecordingServices() {
    services = std::make_shared<RecordingServices>();
    onStrand([&] {
      dispatcher().setServices({services, services, services, services, services});
    });
  }
  void grant() {
    dispatcher();
    state.controlAuthed = true;
  }
  std::shared_ptr<RecordingServices> services;
};

TEST_F(ServiceRoutingTest, ClipboardAndCursorRequests) {
  useRecordingServices();
  grant();
  state.cursorDebug = true;
  struct Case {
    const char* message;
    Strings calls;
    Strings answers;  // on the request's channel (control)
    Strings logs;
  };
  const Case cases[] = {
      {R"({"type":"clipboard_request","req":1})", {"sendClipboardContent control"}, {}, {}},
      {R"({"type":"clipboard_set","text":"hi","req":1})", {"setClipboardContent hi"}, {"ack"}, {}},
      {R"({"type":"clipboard_set","req":1})", {}, {}, {}},
      {R"({"type":"clipboard_sync_enabled","enabled":true,"req":1})", {"setClipboardSyncEnabled 1"}, {"ack"}, {}},
      {R"({"type":"clipboard_sync_enabled","enabled":1,"req":1})", {}, {}, {}},
      {R"({"type":"cursor_query","req":1})", {"getCurrentCursorShape", "sendCursorShape text"}, {"ack"},
       {"[cursor] Cursor query → sending: text"}},
      {R"({"type":"test_cursor","shape":"grab","req":1})", {"sendCursorShape grab"}, {"ack"},
       {"[cursor] Test cursor shape requested: grab"}},
      {R"({"type":"test_cursor","req":1})", {}, {}, {}},
  };
  for (const auto& c : cases) {
    services->calls.clear();
    clearSent();
    deliver(control, c.message);
    EXPECT_EQ(services->calls, c.calls) << c.message;
    EXPECT_EQ(control->types(), c.answers) << c.message;
    EXPECT_EQ(logs, c.logs) << c.message;
  }
}

// The clipboard may hold the host user's secrets: an unauthorized viewer can
// neither read nor write it. The cursor shape needs no authorization.
TEST_F(ServiceRoutingTest, ClipboardNeedsAnAuthorizedViewer) {
  useRecordingServices();
  for (const char* m : {R"({"type":"clipboard_request"})", R"({"type":"clipboard_set","text":"x","req":1})",
                        R"({"type":"clipboard_sync_enabled","enabled":true,"req":1})"}) {
    deliver(m);
    EXPECT_TRUE(nothingSent()) << m;
  }
  deliver(R"({"type":"cursor_query"})");
  EXPECT_EQ(services->calls, (Strings{"getCurrentCursorShape", "sendCursorShape text"}));
}

TEST_F(ServiceRoutingTest, CommandsWhenNotGrantedAreRefusedWithTheIdAsReceived) {
  useRecordingServices();
  const std::pair<const char*, Json> cases[] = {
      {R"({"type":"exec_command","id":"open-terminal"})", "open-terminal"},
      {R"({"type":"exec_command","id":5})", 5},
      {R"({"type":"exec_command","id":null})", nullptr},
      {R"({"type":"exec_command"})", ""},
  };
  for (const auto& [message, id] : cases) {
    clearSent();
    deliver(control, message);
    ASSERT_EQ(reliable->messages().size(), 1u) << message;
    EXPECT_EQ(reliable->messages()[0], (Json{{"type", "command_result"},
                                             {"id", id},
                                             {"title", id},
                                             {"ok", false},
                                             {"code", -1},
                                             {"stderr", "Unauthorized (control not granted)"}}))
        << message;
  }
  deliver(R"({"type":"open_activity_monitor","pid":1})");
  EXPECT_TRUE(services->calls.empty());
}

TEST_F(ServiceRoutingTest, CommandsRunAndAnswerOnTheStrand) {
  useRecordingServices();
  grant();
  deliver(control, R"({"type":"exec_command","id":"nope","text":"rm -rf /"})");
  EXPECT_EQ(reliable->messages(), (std::vector<Json>{{{"type", "command_result"},
                                                      {"id", "nope"},
                                                      {"title", "nope"},
                                                      {"ok", false},
                                                      {"code", -1},
                                                      {"stderr", "Command not allowed"}}}));

  clearSent();
  services->calls.clear();
  deliver(control, R"({"type":"exec_command","id":"open-terminal","text":7})");
  EXPECT_EQ(services->calls, (Strings{"resolve open-terminal|", "run open -a Terminal"}));
  EXPECT_TRUE(nothingSent());
  ASSERT_TRUE(services->pendingDone);
  services->pendingDone(CommandRunner::Outcome{true, 0, "out", ""});  // as from a worker thread
  EXPECT_TRUE(nothingSent()) << "sent from the strand, not the worker";
  strand.runUntilIdle();
  EXPECT_EQ(reliable->messages(), (std::vector<Json>{{{"type", "command_result"},
                                                      {"id", "open-terminal"},
                                                      {"title", "open-terminal"},
                                                      {"ok", true},
                                                      {"code", 0},
                                                      {"stdout", "out"},
                                                      {"stderr", ""}}}));

  // A completion that arrives after the dispatcher is gone does nothing.
  clearSent();
  deliver(control, R"({"type":"exec_command","id":"open-terminal"})");
  auto done = std::move(services->pendingDone);
  destroyDispatcher();
  done(CommandRunner::Outcome{true, 0, "", ""});
  strand.runUntilIdle();
  EXPECT_TRUE(nothingSent());
}

TEST_F(ServiceRoutingTest, OpenActivityMonitorPassesAnIntegerPid) {
  useRecordingServices();
  grant();
  deliver(R"({"type":"open_activity_monitor","pid":4242})");
  deliver(R"({"type":"open_activity_monitor","pid":"4242"})");
  deliver(R"({"type":"open_activity_monitor"})");
  EXPECT_EQ(services->calls, (Strings{"openActivityMonitor 4242", "openActivityMonitor -", "openActivityMonitor -"}));
  EXPECT_TRUE(nothingSent());
}

TEST_F(ServiceRoutingTest, DiagnosticsRunInTheBackgroundAndAnswerByReply) {
  useRecordingServices();
  deliver(control, R"({"type":"diagnostics_run"})");
  EXPECT_EQ(background.pending(), 0u) << "not for an unauthorized viewer";

  grant();
  deliver(control, R"({"type":"diagnostics_run"})");
  EXPECT_TRUE(services->calls.empty()) << "not on the strand";
  background.runUntilIdle();
  EXPECT_EQ(services->calls, Strings{"diagnostics"});
  EXPECT_TRUE(nothingSent());
  strand.runUntilIdle();
  EXPECT_EQ(reliable->messages(), (std::vector<Json>{{{"type", "diagnostics_result"}, {"payload", {{"os", "x"}}}}}));
}

TEST_F(ServiceRoutingTest, FileRequestsBecomeOrderedWorkOnTheFileQueue) {
  useRecordingServices();
  grant();
  deliver(control, R"({"type":"file_start","id":"f1","name":"a.txt","size":3})");
  deliver(control, "abc", true);
  deliver(control, R"({"type":"file_chunk","id":"f1","data":"ZGVm"})");
  deliver(control, R"({"type":"file_chunk","id":"f1"})");
  deliver(control, R"({"type":"file_start","id":"f2","name":"b.txt","size":"3"})");
  deliver(control, R"({"type":"file_end","id":"f1"})");
  EXPECT_TRUE(services->calls.empty()) << "nothing runs on the strand";
  fileQueue->runUntilIdle();
  EXPECT_EQ(services->calls, (Strings{"fileStart f1 a.txt 3 control", "appendBinary abc", "fileChunk f1 ZGVm",
                                      "fileEnd f1 control"}));
  EXPECT_TRUE(nothingSent());
}

TEST_F(ServiceRoutingTest, FilesRefusedWhenDisabledOrUnauthorized) {
  useRecordingServices();
  dispatcher();
  struct Case {
    const char* name;
    bool allowFiles, authed;
    const char* reason;
  };
  const Case cases[] = {
      {"disabled", false, true, "disabled"},
      {"disabled and unauthorized", false, false, "disabled"},
      {"unauthorized", true, false, "unauthorized"},
  };
  for (const auto& c : cases) {
    state.allowIncomingFiles = c.allowFiles;
    state.controlAuthed = c.authed;
    clearSent();
    deliver(control, R"({"type":"file_start","id":"f1","name":"a.txt","size":3})");
    deliver(control, R"({"type":"file_start","id":"f1","size":3})");  // no name: dropped
    deliver(control, R"({"type":"file_chunk","id":"f1","data":"ZGVm"})");
    deliver(control, "abc", true);
    deliver(control, R"({"type":"file_end","id":"f1"})");
    EXPECT_EQ(reliable->messages(), (std::vector<Json>{{{"type", "file_rejected"},
                                                        {"id", "f1"},
                                                        {"name", "a.txt"},
                                                        {"reason", c.reason}}}))
        << c.name;
    EXPECT_EQ(fileQueue->pending(), 0u) << c.name;
  }
}

TEST(NullServices, DoNothing) {
  auto channel = std::make_shared<RecordingChannel>("control");
  const ControlServices s = withStandIns({});
  s.clipboard->sendClipboardContent(channel);
  s.clipboard->setClipboardContent("x");
  s.clipboard->setClipboardSyncEnabled(true);
  s.cursor->sendCursorShape("grab");
  s.files->fileStart("f", "n", 1, channel);
  s.files->fileChunk("f", "AA==");
  s.files->appendBinary("x");
  s.files->fileEnd("f", channel);
  s.commands->openActivityMonitor(1);
  EXPECT_TRUE(channel->sent.empty());
  EXPECT_EQ(s.cursor->getCurrentCursorShape(), "default");
  EXPECT_TRUE(s.commands->resolveAllowedCommand("open-terminal", "open -a Terminal").commandLine.empty());
  int completions = 0;
  s.commands->runCommandAsync("true", false, [&](CommandRunner::Outcome o) {
    ++completions;
    EXPECT_FALSE(o.ok);
  });
  EXPECT_EQ(completions, 1) << "completes rather than leaving the caller waiting";
  EXPECT_EQ(s.diagnostics->run(), Json::object());
}

TEST_F(ServiceRoutingTest, WithoutServicesCommandsAreNotAllowed) {
  grant();
  deliver(control, R"({"type":"exec_command","id":"open-terminal","text":"open -a Terminal"})");
  ASSERT_EQ(reliable->messages().size(), 1u);
  EXPECT_EQ(reliable->messages()[0]["stderr"], "Command not allowed");
  EXPECT_FALSE(reliable->messages()[0].contains("stdout"));
}

}  // namespace
}  // namespace vq
