/*
 * Drives a live window built from TestWindow.xml with GTK signals and the uitest helpers, then
 * checks the notifications and widget states that result. The fixture creates and shows the window
 * before a test and destroys it afterwards. RecordingWindow appends what it is notified of to one
 * growing record, which tests search by type and sender, or clear first when silence or a count
 * matters. Controls are looked up by the numeric ids of the layout and cast to their types, so
 * layout and tests have to change together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/support/TempDir.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

// Keeps the sender's id instead of its pointer, so a record stays readable after the control is
// gone. An id of -1 stands for an event without a sender.
struct Seen {
  int32_t type;
  int32_t sender;
  intptr_t wParam;
  intptr_t lParam;
};

class RecordingWindow : public UiWindow {
 public:
  std::vector<Seen> seen;
  // Tells that a matching event came at some time since the last clear, not how often or in which
  // order.
  bool Saw(int32_t type, int32_t sender) const {
    return std::any_of(seen.begin(), seen.end(),
                       [&](const Seen& s) { return s.type == type && s.sender == sender; });
  }
  int Count(int32_t type) const {
    return static_cast<int>(
        std::count_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.type == type; }));
  }
  UiControl* Find(int32_t id) { return GetPaintManager().FindControl(id); }

 protected:
  // Loads the controls while the window is being created and reports a layout that cannot be built
  // as -1.
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    return CreateFromLayout(L"TestWindow.xml") ? 0 : -1;
  }
  void Notify(NotifyEvent& event) override {
    seen.push_back(
        Seen{event.type, event.sender ? event.sender->GetId() : -1, event.wParam, event.lParam});
  }
};

class UiControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so the tests can use the window
    // without checking it again.
    ASSERT_NE(window_.Create(0, L"controls", kMainWindowStyle, 0), 0u);
    window_.ShowWindow(true, true);
    uitest::Pump(20);
  }
  void TearDown() override {
    window_.DestroyWindow();
    // Gives pending main loop work a chance to run while window_ still exists; the member goes
    // with the fixture, after TearDown.
    uitest::Pump(20);
  }
  RecordingWindow window_;
};

TEST_F(UiControlTest, EveryNotificationTypeComesFromARealGtkAction) {
  EXPECT_TRUE(window_.Saw(kNotifyWindowInit, 1));

  // 2: a button's GTK click, and a text's button release inside it.
  ASSERT_TRUE(uitest::Click(window_.Find(11)));
  EXPECT_TRUE(window_.Saw(kNotifyClick, 11));
  UiControl* text = window_.Find(12);
  // Until GTK has given the text its place its width is 0, and the release at (2, 2) would not lie
  // inside it.
  ASSERT_TRUE(uitest::PumpUntil([&] { return text->GetPos().Width() > 0; }));
  GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
  release->button.button = 1;
  release->button.x = 2;
  release->button.y = 2;
  gboolean handled = FALSE;
  g_signal_emit_by_name(text->GetWidget(), "button-release-event", release, &handled);
  gdk_event_free(release);
  EXPECT_TRUE(window_.Saw(kNotifyClick, 12));

  // 3 / 5: the pointer over the text and away.
  uitest::Hover(text, true);
  uitest::Hover(text, false);
  EXPECT_TRUE(window_.Saw(kNotifyMouseEnter, 12));
  EXPECT_TRUE(window_.Saw(kNotifyMouseLeave, 12));

  // 12: a right click on a control that asked for context menus.
  GdkEvent* press = gdk_event_new(GDK_BUTTON_PRESS);
  press->button.button = 3;
  g_signal_emit_by_name(text->GetWidget(), "button-press-event", press, &handled);
  gdk_event_free(press);
  EXPECT_TRUE(window_.Saw(kNotifyContextMenu, 12));

  // 7 / 8: focus into the edit and out of it (GTK's focus events; the
  // display's own focus is not this test's to take).
  UiControl* edit = window_.Find(13);
  GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
  // One event serves both directions: the flag is flipped between the two signals, and the event
  // is freed after the second.
  focus->focus_change.in = TRUE;
  g_signal_emit_by_name(edit->GetWidget(), "focus-in-event", focus, &handled);
  focus->focus_change.in = FALSE;
  g_signal_emit_by_name(edit->GetWidget(), "focus-out-event", focus, &handled);
  gdk_event_free(focus);
  EXPECT_TRUE(window_.Saw(kNotifySetFocus, 13));
  EXPECT_TRUE(window_.Saw(kNotifyKillFocus, 13));

  // 18: typing; 14, 15, 16: Return, Up and Down in the edit.
  ASSERT_TRUE(uitest::TypeText(edit, L"三体"));
  EXPECT_TRUE(window_.Saw(kNotifyTextChanged, 13));
  EXPECT_EQ(edit->GetText(), L"三体");
  ASSERT_TRUE(uitest::PressKey(edit, kVkReturn));
  ASSERT_TRUE(uitest::PressKey(edit, kVkUp));
  ASSERT_TRUE(uitest::PressKey(edit, kVkDown));
  EXPECT_TRUE(window_.Saw(kNotifyReturn, 13));
  EXPECT_TRUE(window_.Saw(kNotifyKeyUp, 13));
  EXPECT_TRUE(window_.Saw(kNotifyKeyDown, 13));

  // 13: a click on the other option of the group changes both.
  ASSERT_TRUE(uitest::Click(window_.Find(15)));
  EXPECT_TRUE(window_.Saw(kNotifySelectChanged, 15));
  EXPECT_TRUE(window_.Saw(kNotifySelectChanged, 14));
  EXPECT_TRUE(window_.Find(15)->IsSelected());
  EXPECT_FALSE(window_.Find(14)->IsSelected());

  // 22: a user's choice in the combo box, with the new and old index.
  ASSERT_TRUE(uitest::ChooseItem(window_.Find(17), 2));
  auto select = std::find_if(window_.seen.begin(), window_.seen.end(), [](const Seen& s) {
    return s.type == kNotifyItemSelect && s.sender == 17;
  });
  ASSERT_NE(select, window_.seen.end());
  EXPECT_EQ(select->wParam, 2);
  // -1 is the old index: nothing was chosen in the combo box before.
  EXPECT_EQ(select->lParam, -1);
  EXPECT_EQ(window_.Find(17)->GetText(), L"三");

  // 9 and 26: a row of the list clicked and activated.
  auto* list = static_cast<UiListView*>(window_.Find(19));
  auto* row = new UiListRow();
  row->SetId(300);
  row->AddCell(0, UiCell()).text = L"row";
  // The list owns the row from here on, which is why the test does not delete it.
  ASSERT_TRUE(list->Add(row));
  ASSERT_TRUE(uitest::Click(row));
  ASSERT_TRUE(uitest::Activate(row));
  EXPECT_TRUE(window_.Saw(kNotifyItemClick, 300));
  EXPECT_TRUE(window_.Saw(kNotifyItemActivate, 300));
}

TEST_F(UiControlTest, TheProgramsOwnChangesDoNotNotify) {
  // Showing the window has already recorded events such as the window init, so the silence is
  // measured from here.
  window_.seen.clear();
  window_.Find(13)->SetText(L"set by the program");
  // The false keeps the selection quiet. SetText above takes no such argument and has to be silent
  // by itself.
  static_cast<UiCombo*>(window_.Find(17))->SelectItem(1, false);
  window_.Find(16)->Select(true, false);
  EXPECT_TRUE(window_.seen.empty());
  EXPECT_EQ(window_.Find(13)->GetText(), L"set by the program");
  EXPECT_EQ(static_cast<UiCombo*>(window_.Find(17))->GetCurSel(), 1);
  // Asks the GTK button as well, since the control's own flag could change without the widget
  // following.
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window_.Find(16)->GetWidget())));
  // Selecting in code notifies when asked to, once per change.
  window_.Find(15)->Select(true);
  // Option 15 is selected already, so this call adds nothing and the count below is 2, not 4.
  window_.Find(15)->Select(true);
  EXPECT_EQ(window_.Count(kNotifySelectChanged), 2);  // 15 on, 14 off
  // A click on the selected option of a group keeps it selected.
  ASSERT_TRUE(uitest::Click(window_.Find(15)));
  EXPECT_TRUE(window_.Find(15)->IsSelected());
  // A check box on its own toggles.
  ASSERT_TRUE(uitest::Click(window_.Find(16)));
  EXPECT_FALSE(window_.Find(16)->IsSelected());
}

TEST_F(UiControlTest, ADisabledWindowOrControlSendsNothing) {
  window_.seen.clear();
  window_.EnableWindow(false);
  // The result is ignored on purpose: with the whole window disabled, what matters is that nothing
  // is recorded.
  uitest::Click(window_.Find(11));
  EXPECT_TRUE(window_.seen.empty());
  window_.EnableWindow(true);
  window_.Find(11)->SetEnabled(false);
  EXPECT_FALSE(uitest::Click(window_.Find(11)));
  EXPECT_FALSE(gtk_widget_get_sensitive(window_.Find(11)->GetWidget()));
  window_.Find(11)->SetVisible(false);
  EXPECT_FALSE(gtk_widget_get_visible(window_.Find(11)->GetWidget()));
  EXPECT_TRUE(window_.seen.empty());
}

TEST_F(UiControlTest, ColoursAndFontsBecomeTheWidgetsCssAndAreShared) {
  UiControl* label = window_.Find(10);
  label->SetTextColor(0xFF1C4C76u);
  label->SetFont(L"Sans Bold 12");
  GtkWidget* labelWidget = nullptr;
  // The control's own widget is a container, and the text is drawn by a GtkLabel inside it, so the
  // style has to be read from that child. The returned list belongs to the caller, the widgets in
  // it do not.
  GList* children = gtk_container_get_children(GTK_CONTAINER(label->GetWidget()));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_LABEL(child->data)) labelWidget = GTK_WIDGET(child->data);
  }
  g_list_free(children);
  ASSERT_NE(labelWidget, nullptr);
  GdkRGBA color;
  gtk_style_context_get_color(gtk_widget_get_style_context(labelWidget), GTK_STATE_FLAG_NORMAL,
                              &color);
  // GdkRGBA channels run from 0 to 1: 0x1C is 28, and 28 / 255 is about 0.11. The tolerance of
  // 0.01 allows roughly two and a half steps of 255 for rounding.
  EXPECT_NEAR(color.red, 0x1C / 255.0, 0.01);
  EXPECT_NEAR(color.green, 0x4C / 255.0, 0.01);
  EXPECT_NEAR(color.blue, 0x76 / 255.0, 0.01);
  PangoFontDescription* font = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(labelWidget), GTK_STATE_FLAG_NORMAL, "font",
                        &font, nullptr);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(pango_font_description_get_weight(font), PANGO_WEIGHT_BOLD);
  // Pango counts sizes in fractions of a point, PANGO_SCALE to the point, hence the factor on 12.
  EXPECT_EQ(pango_font_description_get_size(font), 12 * PANGO_SCALE);
  pango_font_description_free(font);

  // Two controls with the same colours share one parsed sheet.
  UiLabel a;
  UiLabel b;
  a.SetBkColor(0xFFF6F6F6u);
  b.SetBkColor(0xFFF6F6F6u);
  auto sheetOf = [](UiLabel& l) {
    return g_object_get_data(G_OBJECT(l.GetWidget()), "lumvel-widget-css");
  };
  // Rules out that the two sheets compare equal merely because neither label has one.
  EXPECT_NE(sheetOf(a), nullptr);
  EXPECT_EQ(sheetOf(a), sheetOf(b));
}

TEST_F(UiControlTest, ImagesAreCachedByPathAndDroppedOnRequest) {
  test::TempDir dir;
  const std::filesystem::path path = dir / "cover.png";
  // Writes a square picture over the same path. Its width then tells which version of the file an
  // image was loaded from.
  auto writePng = [&](int size) {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(image, 0x3D87B4FFu);
    ASSERT_TRUE(gdk_pixbuf_save(image, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(image);
  };
  writePng(16);
  UiApplication& app = UiApplication::Instance();
  const std::wstring description = path.wstring();
  ASSERT_TRUE(app.AddImage(description));
  EXPECT_EQ(gdk_pixbuf_get_width(app.GetImage(description)), 16);
  writePng(24);
  EXPECT_EQ(gdk_pixbuf_get_width(app.GetImage(description)), 16);  // still the cached one
  app.RemoveImage(description);
  // GetImage loads the file again by itself after the removal; no second AddImage is needed.
  EXPECT_EQ(gdk_pixbuf_get_width(app.GetImage(description)), 24);

  auto* button = static_cast<UiButton*>(window_.Find(11));
  button->SetImage(description);
  EXPECT_EQ(button->GetImage(), description);
  EXPECT_TRUE(button->StartAnimation(description));
  EXPECT_TRUE(button->IsAnimating());
  button->StopAnimation();
  EXPECT_FALSE(button->IsAnimating());

  // The name looks like a picture but the bytes are text, so the refusal has to come from the
  // contents.
  ASSERT_TRUE(test::WriteFileBytes(dir / "not-an-image.png", "plain text"));
  EXPECT_FALSE(app.AddImage((dir / "not-an-image.png").wstring()));
  EXPECT_FALSE(app.AddImage(L"res:60999"));
  EXPECT_FALSE(app.AddImage((dir / "missing.png").wstring()));
  EXPECT_FALSE(button->StartAnimation(L"res:60999"));
}

TEST_F(UiControlTest, ContainersOwnTheirChildrenAndKeepTheOrder) {
  auto* box = static_cast<UiContainer*>(window_.Find(2));
  // The layout may have put children in the box already, so the positions below are counted from
  // here.
  const int32_t before = box->GetCount();
  auto* first = new UiLabel();
  auto* second = new UiLabel();
  first->SetId(401);
  second->SetId(402);
  ASSERT_TRUE(box->Add(second));
  // `second` went in at index `before`; inserting `first` at that same index pushes it to `before
  // + 1`.
  ASSERT_TRUE(box->AddAt(first, before));
  EXPECT_FALSE(box->Add(first));  // already has a parent
  UiLabel outside;
  // The refused label lives on the stack and stays the test's own. Had the box taken it, the box
  // would own an object it must not delete.
  EXPECT_FALSE(box->AddAt(&outside, 99));
  EXPECT_EQ(box->GetItemIndex(first), before);
  EXPECT_EQ(box->GetItemIndex(second), before + 1);
  EXPECT_EQ(window_.Find(401), first);
  // Taken out without destroying: the caller owns it, the window forgets it.
  ASSERT_TRUE(box->Remove(first, false));
  EXPECT_EQ(window_.Find(401), nullptr);
  EXPECT_EQ(first->GetParent(), nullptr);
  delete first;
  // Without the second argument the child is queued for deletion. The window forgets it at once,
  // but the object waits for the main loop, so one clean-up is pending.
  ASSERT_TRUE(box->Remove(second));
  EXPECT_EQ(window_.Find(402), nullptr);
  EXPECT_EQ(window_.GetPaintManager().PendingCleanupCount(), 1u);
  uitest::PumpUntil([&] { return window_.GetPaintManager().PendingCleanupCount() == 0; });
  EXPECT_EQ(box->GetCount(), before);
}

}  // namespace
}  // namespace lumvel
