#include "static_files.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vq::relay {
namespace {

namespace fs = std::filesystem;

class StaticFilesTest : public ::testing::Test {
protected:
  StaticFilesTest() {
    base = fs::temp_directory_path() / ("vq-static-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
    fs::create_directories(base / "viewer" / "sub");
    fs::create_directories(base / "outside");
    write(base / "viewer" / "index.html", "<html>");
    write(base / "viewer" / "app.js", "x");
    write(base / "viewer" / "sub" / "index.html", "<sub>");
    write(base / "viewer" / ".hidden", "h");
    write(base / "outside" / "secret.txt", "s");
    write(base / "viewer-sibling.txt", "s");
    fs::create_symlink(base / "outside" / "secret.txt", base / "viewer" / "out.txt");
    fs::create_directory_symlink(base / "outside", base / "viewer" / "linkdir");
    fs::create_symlink(base / "viewer" / "app.js", base / "viewer" / "alias.js");
  }
  ~StaticFilesTest() override {
    std::error_code ec;
    fs::remove_all(base, ec);
  }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  fs::path base;
};

TEST_F(StaticFilesTest, ServesOnlyRegularFilesInsideTheRoot) {
  StaticFiles files(base / "viewer");
  ASSERT_TRUE(files.available());
  struct Case {
    const char* target;
    int status;
    const char* file;  // relative to the viewer folder when 200
  };
  const Case cases[] = {
      {"/", 200, "index.html"},
      {"/index.html", 200, "index.html"},
      {"/app.js?v=2", 200, "app.js"},
      {"/app%2Ejs", 200, "app.js"},
      {"//app.js", 200, "app.js"},
      {"/sub/", 200, "sub/index.html"},
      {"/alias.js", 200, "app.js"},
      {"/sub", 404, nullptr},
      {"/missing.js", 404, nullptr},
      {"/../outside/secret.txt", 404, nullptr},
      {"/sub/../../outside/secret.txt", 404, nullptr},
      {"/%2e%2e/outside/secret.txt", 404, nullptr},
      {"/%2E%2E%2Foutside%2Fsecret.txt", 404, nullptr},
      {"/..%2f..%2fetc/passwd", 404, nullptr},
      {"/../viewer-sibling.txt", 404, nullptr},
      {"/out.txt", 404, nullptr},
      {"/linkdir/secret.txt", 404, nullptr},
      {"/.hidden", 404, nullptr},
      {"/a%00b", 404, nullptr},
      {"/a%5c..%5csecret", 404, nullptr},
      {"/bad%zz", 400, nullptr},
      {"/bad%2", 400, nullptr},
      {"app.js", 404, nullptr},
      {"", 404, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    StaticLookup found = files.lookup(c.target);
    EXPECT_EQ(found.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(found.file, fs::canonical(base / "viewer" / c.file));
    }
  }
}

TEST_F(StaticFilesTest, MissingRootServesNothing) {
  StaticFiles files(base / "nope");
  EXPECT_FALSE(files.available());
  EXPECT_EQ(files.lookup("/").status, 404);
}

TEST(StaticFilesTypes, ContentTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"a.html", "text/html; charset=utf-8"}, {"a.js", "text/javascript; charset=utf-8"},
      {"a.mjs", "text/javascript; charset=utf-8"}, {"a.CSS", "text/css; charset=utf-8"},
      {"a.json", "application/json"}, {"a.svg", "image/svg+xml"}, {"a.png", "image/png"},
      {"favicon.ico", "image/x-icon"}, {"a.wasm", "application/wasm"}, {"a.bin", "application/octet-stream"},
      {"Makefile", "application/octet-stream"},
  };
  for (const auto& [file, type] : cases) EXPECT_EQ(StaticFiles::contentTypeFor(file), type) << file;
}

}  // namespace
}  // namespace vq::relay
