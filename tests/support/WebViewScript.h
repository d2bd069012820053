#pragma once

// Script run inside a WebKit view's page by the page and browser tests, its
// result read back through JSON.

#include <json/json.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "foundation/Json.h"

namespace lumvel::test {

// Runs `body` as the body of a function in the page of `view` and returns
// its result; `wait(done)` runs the main loop until done() holds or its
// time is up and says whether it held. A null value, with the reason in
// `error`, on a script error, a time-out or a result that is no JSON.
Json::Value EvaluateInPage(WebKitWebView* view, const std::string& body,
                           const std::function<bool(const std::function<bool()>&)>& wait,
                           std::string& error);

}  // namespace lumvel::test
