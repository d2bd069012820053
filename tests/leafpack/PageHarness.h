#pragma once

// A WebKitGTK view for page tests: it loads an installed leafpack page from
// disk, runs script in it, and records every call the page makes on
// window.external. Nothing is fetched from the network: a content rule
// blocks every address that is not a file, and every requested address is
// kept so that tests can check it.

#include <json/json.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lumvel::test {

class PageHarness {
 public:
  PageHarness();
  ~PageHarness();
  PageHarness(const PageHarness&) = delete;
  PageHarness& operator=(const PageHarness&) = delete;

  // True when GTK and the view could be set up (an X display is needed).
  bool Ready() const;
  // Why Ready is false, or why the last call failed.
  const std::string& Error() const { return error_; }

  // Loads the page file and waits until it has finished loading and its
  // load handlers ran; false on a load failure or after `seconds`.
  bool Load(const std::filesystem::path& page, double seconds = 20);

  // Runs `body` as the body of a function inside the page and returns its
  // result (through JSON); a null value with Error() set on a script error
  // or time-out.
  Json::Value Run(const std::string& body, double seconds = 10);

  // The calls the page made on window.external since it loaded, oldest
  // first: objects {"name": ..., "args": [...]}.
  Json::Value Calls();
  // Names of the calls, in order.
  std::vector<std::string> CallNames();
  // What the page's Content-Security-Policy refused since it loaded
  // ("directive address", "inline" for inline script).
  std::vector<std::string> PolicyViolations();

  // Lets the page run for `seconds` (timers, layout).
  void Pump(double seconds);

  // Every address the view asked for since it was made.
  const std::vector<std::string>& RequestedUris() const { return requested_; }

  struct State;

 private:
  std::unique_ptr<State> state_;
  std::string error_;
  std::vector<std::string> requested_;
};

}  // namespace lumvel::test
