#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "foundation/TextConvert.h"
#include "ui/kit/LayoutBuilder.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

// The name ATK gives a widget ("" for none).
std::string AtkName(GtkWidget* widget) {
  const char* name = atk_object_get_name(gtk_widget_get_accessible(widget));
  return name ? name : "";
}

// The widget a reader meets for a control: a list's table, else the control's widget.
GtkWidget* ReaderWidget(UiControl* control) {
  GtkWidget* widget = control->GetWidget();
  if (dynamic_cast<UiListView*>(control)) return gtk_bin_get_child(GTK_BIN(widget));
  return widget;
}

struct NameCase {
  const wchar_t* element;
  const wchar_t* attributes;
  const char* name;  // UTF-8
};

class AccessibleNameRule : public ::testing::TestWithParam<NameCase> {};

TEST_P(AccessibleNameRule, NamesTheControlAsAReaderHearsIt) {
  const NameCase& c = GetParam();
  UiControl* control = LayoutBuilder::CreateKitControl(c.element);
  ASSERT_NE(control, nullptr);
  ASSERT_TRUE(control->ApplyAttributeList(c.attributes));
  EXPECT_EQ(WideToUtf8(control->GetAccessibleName()), c.name);
  EXPECT_EQ(AtkName(ReaderWidget(control)), c.name);
  if (auto* combo = dynamic_cast<UiCombo*>(control)) {
    // The combo's text field is met on its own (by Tab, by a screen reader).
    EXPECT_EQ(AtkName(gtk_bin_get_child(GTK_BIN(combo->GetWidget()))), c.name);
  }
  delete control;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, AccessibleNameRule,
    ::testing::Values(
        NameCase{L"Button", L"text=\"下载\"", "下载"},
        NameCase{L"Button", L"text=\"导入\" tooltip=\"导入本地书籍\"", "导入"},
        // A picture button is named by its tooltip.
        NameCase{L"Button", L"tooltip=\"账号\"", "账号"},
        // Glyph captions are read by their tooltips; digits are no glyphs.
        NameCase{L"Button", L"text=\"⚙\" tooltip=\"设置\"", "设置"},
        NameCase{L"Button", L"text=\"—\" tooltip=\"最小化\"", "最小化"},
        NameCase{L"Button", L"text=\"＋\" tooltip=\"新建分组\"", "新建分组"},
        NameCase{L"Button", L"text=\"20\" tooltip=\"字号\"", "20"},
        NameCase{L"Button", L"text=\"✕\"", "✕"},
        // Markup is read as the text it shows.
        NameCase{L"Button", L"showhtml=\"true\" text=\"&lt;b&gt;粗体&lt;/b&gt;\"", "粗体"},
        NameCase{L"Option", L"text=\"◀\" tooltip=\"搜索栏\"", "搜索栏"},
        NameCase{L"CheckBox", L"text=\"全选\"", "全选"},
        NameCase{L"Text", L"text=\"查看结果\"", "查看结果"},
        // An edit by its prompt, else its tooltip; never by what it holds.
        NameCase{L"Edit", L"placeholder=\"输入书名或作者\" tooltip=\"搜索\"", "输入书名或作者"},
        NameCase{L"Edit", L"text=\"/home/a\" tooltip=\"书籍存储目录\"", "书籍存储目录"},
        NameCase{L"Edit", L"tipvalue=\"分组名称\"", "分组名称"},
        NameCase{L"HotkeyField", L"tooltip=\"老板键\"", "老板键"},
        // A combo by what it chooses, else by the choice shown.
        NameCase{L"Combo", L"text=\"书名\" tooltip=\"搜索方式\"", "搜索方式"},
        NameCase{L"Combo", L"text=\"150%\"", "150%"},
        NameCase{L"List", L"tooltip=\"书架\"", "书架"},
        NameCase{L"List", L"accname=\"最近阅读\"", "最近阅读"},
        // The layout's own name comes first.
        NameCase{L"Button", L"text=\"✕\" tooltip=\"关闭\" accname=\"关闭窗口\"", "关闭窗口"},
        NameCase{L"Combo", L"text=\"80%\" tooltip=\"大小\" accname=\"字间距\"", "字间距"},
        NameCase{L"Edit", L"placeholder=\"名称\" accname=\"新分组\"", "新分组"},
        NameCase{L"Container", L"accname=\"工具栏\"", "工具栏"}),
    [](const ::testing::TestParamInfo<NameCase>& info) {
      return WideToUtf8(info.param.element) + std::to_string(info.index);
    });

TEST(AccessibleName, FollowsTheTextTooltipAndPromptAsTheyChange) {
  UiButton button;
  button.SetText(L"⚙");
  button.SetToolTip(L"设置");
  EXPECT_EQ(AtkName(button.GetWidget()), "设置");
  button.SetText(L"设置中心");
  EXPECT_EQ(AtkName(button.GetWidget()), "设置中心");
  button.SetText(L"");
  EXPECT_EQ(AtkName(button.GetWidget()), "设置");
  button.SetToolTip(L"账号");
  EXPECT_EQ(AtkName(button.GetWidget()), "账号");
  // A name given before is taken back when nothing names the control.
  button.SetToolTip(L"");
  EXPECT_EQ(AtkName(button.GetWidget()), "");

  UiEdit edit;
  edit.SetToolTip(L"搜索");
  EXPECT_EQ(AtkName(edit.GetWidget()), "搜索");
  edit.SetPlaceholder(L"输入书名");
  EXPECT_EQ(AtkName(edit.GetWidget()), "输入书名");
  edit.SetText(L"三体");
  EXPECT_EQ(AtkName(edit.GetWidget()), "输入书名");

  UiButton markup;
  markup.SetShowHtml(true);
  markup.SetText(L"<i>下一章</i>");
  EXPECT_EQ(AtkName(markup.GetWidget()), "下一章");
}

TEST(AccessibleName, AComboWithoutATooltipFollowsItsChoice) {
  auto* combo = static_cast<UiCombo*>(LayoutBuilder::CreateKitControl(L"Combo"));
  for (const wchar_t* text : {L"100%", L"120%"}) {
    auto* item = new UiListTextElement();
    item->SetText(text);
    ASSERT_TRUE(combo->Add(item));
  }
  ASSERT_TRUE(combo->SelectItem(1, false));
  EXPECT_EQ(AtkName(combo->GetWidget()), "120%");
  EXPECT_EQ(AtkName(gtk_bin_get_child(GTK_BIN(combo->GetWidget()))), "120%");
  combo->SetText(L"135%");
  EXPECT_EQ(AtkName(combo->GetWidget()), "135%");
  delete combo;
}

TEST(GlyphText, OnlySymbolsPunctuationAndSpacesAreGlyphs) {
  struct Case {
    const wchar_t* text;
    bool glyph;
  };
  for (const Case& c : {Case{L"✕", true}, Case{L"—", true}, Case{L"□", true}, Case{L"❐", true},
                        Case{L"◀ ▶", true}, Case{L"＋", true}, Case{L"…", true}, Case{L"<<", true},
                        Case{L"", false}, Case{L"书", false}, Case{L"A", false},
                        Case{L"1", false}, Case{L"✕ 关闭", false}, Case{L"Ⅻ", false},
                        Case{L"é", false}}) {
    EXPECT_EQ(UiIsGlyphText(c.text), c.glyph) << WideToUtf8(c.text);
  }
}

// ---- Keyboard reach ----

class TabWindow : public UiWindow {
 public:
  std::vector<int32_t> clicks;
  UiControl* Find(int32_t id) { return GetPaintManager().FindControl(id); }

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    return CreateFromLayout(L"TestWindow.xml") ? 0 : -1;
  }
  void Notify(NotifyEvent& event) override {
    if (event.type == kNotifyClick && event.sender) clicks.push_back(event.sender->GetId());
  }
};

class KeyboardReach : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Create(0, L"keyboard", kMainWindowStyle, 0), 0u);
    auto* root = dynamic_cast<UiContainer*>(window_.Find(1));
    ASSERT_NE(root, nullptr);
    windowless_ = new UiButton(UiInputKind::Windowless);
    windowless_->SetId(30);
    windowless_->SetToolTip(L"刷新");
    windowlessOption_ = new UiOption(UiInputKind::Windowless);
    windowlessOption_->SetId(31);
    windowlessOption_->SetText(L"自动");
    ASSERT_TRUE(root->Add(windowless_));
    ASSERT_TRUE(root->Add(windowlessOption_));
    window_.ShowWindow(true, true);
    // Tab moves only among drawn widgets.
    ASSERT_TRUE(uitest::PumpUntil([&] {
      return gtk_widget_get_mapped(windowlessOption_->GetWidget()) &&
             gtk_widget_get_mapped(window_.Find(19)->GetWidget());
    }));
  }
  void TearDown() override {
    window_.DestroyWindow();
    uitest::Pump(20);
  }
  // Tab moves on only in the active window (GTK takes a focused widget of an
  // inactive window for one that has still to take the focus); on a shared
  // display another test's window may hold the keyboard.
  void Activate() {
    GtkWidget* top = GTK_WIDGET(window_.GetGtkWindow());
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
    event->focus_change.in = TRUE;
    gtk_widget_send_focus_change(top, event);
    gdk_event_free(event);
  }
  // The control holding the keyboard focus; 0 for none.
  int32_t FocusedId() {
    GtkWidget* focus = gtk_window_get_focus(window_.GetGtkWindow());
    UiControl* control = focus ? UiControl::FromWidget(focus) : nullptr;
    return control ? control->GetId() : 0;
  }
  TabWindow window_;
  UiButton* windowless_ = nullptr;
  UiOption* windowlessOption_ = nullptr;
};

TEST_F(KeyboardReach, TabReachesEveryControlAReaderUses) {
  // What Tab does in a GTK window: the next focusable widget in tab order,
  // from the start again at the end.
  GtkWidget* top = GTK_WIDGET(window_.GetGtkWindow());
  std::set<int32_t> reached;
  for (int i = 0; i < 40; ++i) {
    Activate();
    if (!gtk_widget_child_focus(top, GTK_DIR_TAB_FORWARD)) {
      gtk_window_set_focus(window_.GetGtkWindow(), nullptr);
      gtk_widget_child_focus(top, GTK_DIR_TAB_FORWARD);
    }
    reached.insert(FocusedId());
  }
  // The button, the clickable text, the edit, the options, the check box,
  // the combo, the list and the windowless button and option.
  std::string seen;
  for (int32_t id : reached) seen += std::to_string(id) + " ";
  for (int32_t id : {11, 12, 13, 14, 16, 17, 19, 30, 31}) {
    EXPECT_TRUE(reached.count(id)) << "Tab never reached control " << id << "; reached " << seen;
  }
  // Labels and progress bars are read, not used.
  EXPECT_FALSE(reached.count(10));
  EXPECT_FALSE(reached.count(18));
}

TEST_F(KeyboardReach, SpaceAndReturnClickAFocusedWindowlessControl) {
  ASSERT_TRUE(uitest::PressKey(windowless_, kVkSpace));
  ASSERT_TRUE(uitest::PressKey(windowless_, kVkReturn));
  EXPECT_EQ(window_.clicks, (std::vector<int32_t>{30, 30}));
  ASSERT_TRUE(uitest::PressKey(windowlessOption_, kVkSpace));
  EXPECT_TRUE(windowlessOption_->IsSelected());
  // Other keys are no clicks (they go on to the window's navigation).
  ASSERT_TRUE(uitest::PressKey(windowless_, kVkDown));
  ASSERT_TRUE(uitest::PressKey(windowless_, kVkTab));
  EXPECT_EQ(window_.clicks, (std::vector<int32_t>{30, 30, 31}));
}

TEST_F(KeyboardReach, WindowlessControlsReadAsButtonAndCheckBox) {
  AtkObject* button = gtk_widget_get_accessible(windowless_->GetWidget());
  EXPECT_EQ(atk_object_get_role(button), ATK_ROLE_PUSH_BUTTON);
  EXPECT_STREQ(atk_object_get_name(button), "刷新");
  AtkObject* option = gtk_widget_get_accessible(windowlessOption_->GetWidget());
  EXPECT_EQ(atk_object_get_role(option), ATK_ROLE_CHECK_BOX);
  EXPECT_STREQ(atk_object_get_name(option), "自动");
}

TEST_F(KeyboardReach, ArrowKeysMoveTheListsSelection) {
  auto* list = dynamic_cast<UiListView*>(window_.Find(19));
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(list->Add(new UiListRow()));
  ASSERT_TRUE(list->SelectItem(0, false));
  ASSERT_TRUE(uitest::PressKey(list, kVkDown));
  EXPECT_TRUE(uitest::PumpUntil([&] { return list->GetCurSel() == 1; }, 2000));
}

TEST_F(KeyboardReach, TheComboChangesItsChoiceByKeyboard) {
  auto* combo = dynamic_cast<UiCombo*>(window_.Find(17));
  ASSERT_NE(combo, nullptr);
  ASSERT_TRUE(combo->SelectItem(0, false));
  GtkWidget* top = GTK_WIDGET(window_.GetGtkWindow());
  for (int i = 0; i < 40 && FocusedId() != 17; ++i) {
    Activate();
    if (!gtk_widget_child_focus(top, GTK_DIR_TAB_FORWARD))
      gtk_window_set_focus(window_.GetGtkWindow(), nullptr);
  }
  ASSERT_EQ(FocusedId(), 17);
  Activate();
  ASSERT_TRUE(uitest::PressKey(window_, kVkDown));
  EXPECT_TRUE(uitest::PumpUntil([&] { return combo->GetCurSel() == 1; }, 2000));
  // Still no place to type in.
  EXPECT_FALSE(gtk_editable_get_editable(GTK_EDITABLE(gtk_bin_get_child(GTK_BIN(combo->GetWidget())))));
}

}  // namespace
}  // namespace lumvel
