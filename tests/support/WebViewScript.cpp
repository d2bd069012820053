/*
 * Wraps a script so that its result comes back as JSON text, starts it in the page and blocks in
 * the caller's wait until the answer is there. The WebKit callback and the waiting function meet
 * in one shared Result: the callback fills it and sets done last, then the function turns it into
 * a value or an error text.
 */
#include "tests/support/WebViewScript.h"

#include <memory>

namespace lumvel::test {

Json::Value EvaluateInPage(WebKitWebView* view, const std::string& body,
                           const std::function<bool(const std::function<bool()>&)>& wait,
                           std::string& error) {
  error.clear();
  struct Result {
    bool done = false;
    std::string json;
    std::string error;
  };
  auto result = std::make_shared<Result>();
  // JSON.stringify(undefined) gives no string, so a body that returns nothing is turned into null
  // and arrives as valid JSON.
  const std::string script = "JSON.stringify((function () {\n" + body + "\n})() ?? null)";
  // The callback owns a reference, so a late answer after a time-out is harmless.
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        // Takes over the shared_ptr made with new below, so this reference is released however the
        // callback ends.
        std::unique_ptr<std::shared_ptr<Result>> r(static_cast<std::shared_ptr<Result>*>(data));
        GError* failure = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &failure);
        if (failure) {
          (*r)->error = failure->message;
          g_error_free(failure);
        } else if (value) {
          if (jsc_value_is_string(value)) {
            gchar* text = jsc_value_to_string(value);
            (*r)->json = text;
            g_free(text);
          }
          g_object_unref(value);
        }
        (*r)->done = true;
      },
      new std::shared_ptr<Result>(result));
  if (!wait([&] { return result->done; })) {
    error = "script timed out";
    return Json::Value();
  }
  if (!result->error.empty()) {
    error = "script error: " + result->error;
    return Json::Value();
  }
  Json::Value value;
  if (!ParseJson(result->json, value)) {
    error = "bad result: " + result->json;
    return Json::Value();
  }
  return value;
}

}  // namespace lumvel::test
