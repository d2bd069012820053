#pragma once

// A data folder of the benchmark's own (XDG_DATA_HOME and XDG_CONFIG_HOME
// point into it, no proxy), made on first use and removed at exit.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/AppFolders.h"

namespace lumvel::bench {

inline const std::string& BenchDataHome(const std::string& name) {
  static const std::string folder = [&name] {
    std::string pattern = "/tmp/lumvel-" + name + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    std::string path = made != nullptr ? made : "/tmp/lumvel-" + name;
    setenv("XDG_DATA_HOME", path.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (path + "/config").c_str(), 1);
    unsetenv("http_proxy");
    unsetenv("HTTP_PROXY");
    EnsureDataFolder();
    return path;
  }();
  static const bool removedAtExit = [] {
    return std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }) == 0;
  }();
  (void)removedAtExit;
  return folder;
}

}  // namespace lumvel::bench
