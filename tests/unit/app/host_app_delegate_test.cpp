#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/host_app_delegate.h"
#include "base/log.h"
#include "fakes/fake_app_info.h"

namespace {

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    vq::setLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { vq::setLogSink({}); }
};

}  // namespace

TEST(HostAppDelegate, LaunchResolvesTheRoomThenCreatesTheHostForIt) {
  std::vector<std::string> calls;
  vq::testing::MapAppInfo info;
  info.set("bundleIdentifier", "org.velquarin.host");
  LogCapture log;
  vq::HostAppDelegate delegate(
      {[&] {
         calls.push_back("resolve");
         return std::string("team-a");
       },
       [&](const std::string& room) {
         calls.push_back("create " + room);
         return std::shared_ptr<vq::Host>();
       }},
      info);
  delegate.applicationDidFinishLaunching();
  EXPECT_EQ(calls, (std::vector<std::string>{"resolve", "create team-a"}));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(delegate.applicationShouldHandleReopen());
}

TEST(HostAppDelegate, WithoutABundleIdentifierNotificationsAreSkippedOnce) {
  vq::testing::MapAppInfo info;
  LogCapture log;
  vq::HostAppDelegate delegate({[] { return std::string("demo"); },
                                [](const std::string&) { return std::shared_ptr<vq::Host>(); }},
                               info);
  EXPECT_TRUE(delegate.applicationShouldHandleReopen());  // before launch: still true
  delegate.applicationDidFinishLaunching();
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"[notify] skipping UNUserNotifications (no bundle identifier)"}));
}
