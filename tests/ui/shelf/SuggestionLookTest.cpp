// Pictures of the search suggestions under the bookshelf window's search
// box, as the fake service sends them while a reader types. Disabled: run
// it with --gtest_also_run_disabled_tests and LUMVEL_SHOT_DIR set to a
// folder; it writes shot-suggestions-*.png there with ImageMagick's import.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/ServiceAddress.h"
#include "tests/support/FakeService.h"
#include "tests/support/ShelfWindowFixture.h"
#include "tests/support/Screenshot.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiListView.h"

namespace lumvel::test {
namespace {

TEST_F(ShelfWindowTest, DISABLED_PicturesOfTheSuggestionsUnderTheSearchBox) {
  const char* folder = std::getenv("LUMVEL_SHOT_DIR");
  if (folder == nullptr) GTEST_SKIP() << "LUMVEL_SHOT_DIR is not set";
  FakeService service;
  service.AddRoute("GET", "/svc/search/suggest", [](const httplib::Request&,
                                                    httplib::Response& response) {
    // One long text, one with an extra text, one with markup of its own
    // (shown as text), one without the typed text.
    response.set_content(
        R"j({"suggestions":[)j"
        R"j({"id":"1","text":"斗破苍穹","extra":"天蚕土豆"},)j"
        R"j({"id":"2","text":"斗罗大陆 第四部 终极斗罗 (连载中，每日两更，含番外与设定集)"},)j"
        R"j({"id":"3","text":"斗<b>气</b> & 化马"},)j"
        R"j({"id":"4","text":"Dou Luo","extra":"唐家三少"},)j"
        R"j({"id":"5","text":"武动乾坤"}]})j",
        "application/json; charset=utf-8");
  });
  ASSERT_TRUE(service.Start());
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, service.BaseUrl() + L"/svc/"));
  OpenWindow();
  window_->SetWindowPos(0, 0, 1180, 760, 0);
  uitest::Pump(500);

  UiControl* box = Control(ShelfControl::SearchBox);
  ASSERT_NE(box, nullptr);
  box->SetText(L"斗");
  NotifyEvent event;
  event.type = kNotifyTextChanged;
  event.sender = box;
  window_->OnSearchTextChanged(event);
  SuggestionPopup* popup = window_->GetSuggestionPopup();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(uitest::PumpUntil([&] { return popup->IsVisible(); }, 10000));
  TakeScreenshot(folder, "suggestions");

  // The arrow keys: the second row selected shows its whole text.
  popup->SelectNext();
  popup->SelectNext();
  TakeScreenshot(folder, "suggestions-selected");
  // Down past the suggestions reaches the last row (the service page).
  popup->SelectNext();
  popup->SelectNext();
  popup->SelectNext();
  popup->SelectNext();
  TakeScreenshot(folder, "suggestions-last-row");
}

}  // namespace
}  // namespace lumvel::test
