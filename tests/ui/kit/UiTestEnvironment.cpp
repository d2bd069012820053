// The environment of the user-interface test programs: a private set of
// desktop folders, then GTK on the main thread (the user-interface thread).
// Compiled into each UI test program by its CMakeLists.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "ui/kit/TestSeams.h"

namespace {

class UiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/lumvel-ui-XXXXXX";
    const char* root = mkdtemp(pattern);
    ASSERT_NE(root, nullptr);
    root_ = root;
    for (const char* name : {"data", "config", "cache", "runtime"}) {
      std::filesystem::create_directories(root_ / name);
    }
    chmod((root_ / "runtime").c_str(), 0700);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    StartSessionBus();
    ASSERT_TRUE(lumvel::uitest::Initialize()) << "no display: run under xvfb-run";
  }
  void TearDown() override {
    lumvel::uitest::Pump(50);  // controls of closed windows go at idle
    if (busPid_ > 0) kill(busPid_, SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  // A private session bus for the tray icon and the notifications, so that
  // the tests never talk to the desktop they run on.
  void StartSessionBus() {
    gchar* out = nullptr;
    gint status = 0;
    const gchar* argv[] = {"dbus-daemon",       "--session",     "--fork",
                           "--print-address=1", "--print-pid=1", nullptr};
    if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                      nullptr, &out, nullptr, &status, nullptr) ||
        status != 0 || !out) {
      g_free(out);
      unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the bus tests skip then
      return;
    }
    gchar** lines = g_strsplit(out, "\n", 3);
    if (lines[0] && lines[1]) {
      setenv("DBUS_SESSION_BUS_ADDRESS", lines[0], 1);
      busPid_ = static_cast<pid_t>(g_ascii_strtoll(lines[1], nullptr, 10));
    }
    g_strfreev(lines);
    g_free(out);
  }

  std::filesystem::path root_;
  pid_t busPid_ = 0;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new UiEnvironment());

}  // namespace

// Full stacks for every allocation: the desktop libraries have no frame
// pointers, so a fast unwind stops at g_malloc, and the suppressions below
// could not tell a library's allocation from ours.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

// Allocations the desktop libraries keep for the whole process (font and
// theme caches, type registrations, the X connection); the program's own
// leaks are still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libpango\n"
         "leak:libharfbuzz\n"
         "leak:libgdk_pixbuf\n"
         "leak:libX11\n"
         "leak:libxkbcommon\n"
         "leak:libdbus\n"
         "leak:libatk\n"
         "leak:libatk-bridge\n"
         "leak:gtk_init_check\n"
         "leak:g_type_register\n"
         "leak:g_type_class_ref\n"
         "leak:g_type_add_interface\n"
         "leak:gtk_style_context_\n"
         "leak:gtk_css_\n"
         "leak:_gtk_css_\n"
         "leak:gtk_settings_\n"
         "leak:gtk_icon_theme\n"
         "leak:libappindicator\n"
         "leak:libayatana\n"
         "leak:libdbusmenu\n"
         "leak:libnotify\n"
         "leak:libkeybinder\n"
         "leak:libwebkit2gtk\n"
         "leak:libjavascriptcoregtk\n"
         "leak:libsoup\n"
         // GLib's first block of quarks, dropped (never freed) when the
         // quarks outgrow it.
         "leak:_dl_init\n";
}
