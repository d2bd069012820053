/*
 * Builds control trees from layout XML and checks what comes out of them. LayoutWindow loads
 * TestWindow.xml while it is being created, so once Create returns, the controls can be looked up
 * by id through the window's PaintManager. Factory stands in for the program: it makes TestRow,
 * refuses other names and records what it was asked. The later tests call LayoutBuilder directly
 * for failing layouts and for registered elements, and read strings and skin files through
 * UiApplication.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/kit/LayoutBuilder.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {
namespace {

// A program control made through the callback.
class TestRow : public UiHorizontalLayout {
 public:
  // The id has to match the one the fixture test expects for control 20, and Cast below has to
  // answer to the same number.
  int32_t GetTypeId() const override { return 36; }
  UiControl* Cast(int32_t typeId) override {
    // Other ids go up to the base class, so a row can still be cast to what it derives from.
    return typeId == 36 ? this : UiHorizontalLayout::Cast(typeId);
  }
  void DoInit() override { ++inits; }
  int inits = 0;
};

class Factory : public CreateControlCallback {
 public:
  UiControl* CreateControl(const std::wstring& className) override {
    // Recorded before the answer is chosen, so refused names are in the list too.
    asked.push_back(className);
    return className == L"TestRow" ? new TestRow() : nullptr;
  }
  std::vector<std::wstring> asked;
};

class LayoutWindow : public UiWindow {
 public:
  explicit LayoutWindow(CreateControlCallback* callback) : callback_(callback) {}

 protected:
  intptr_t OnCreate(UiMessage&, bool& handled) override {
    handled = true;
    return CreateFromLayout(L"TestWindow.xml", callback_) ? 0 : -1;
  }

 private:
  // Not owned: the callback has to outlive the window's creation, so the test declares its factory
  // before the window.
  CreateControlCallback* callback_;
};

class LayoutBuilderTest : public ::testing::Test {
 protected:
  // Gives the main loop 20 ms after each test, so that work left waiting can run before the next
  // one starts.
  void TearDown() override { uitest::Pump(20); }
};

TEST_F(LayoutBuilderTest, TheFixtureWindowBuildsEveryKitControlAndAsksForTheRest) {
  Factory factory;
  LayoutWindow window(&factory);
  ASSERT_NE(window.Create(0, L"layout", kMainWindowStyle, 0), 0u);
  PaintManager& manager = window.GetPaintManager();

  // Window attributes.
  EXPECT_EQ(manager.GetInitSize(), (UiSize{420, 360}));
  EXPECT_EQ(manager.GetMinInfo(), (UiSize{200, 150}));
  EXPECT_EQ(manager.GetCaptionRect(), (UiRect{0, 0, 0, 30}));
  EXPECT_EQ(manager.GetSizeBox(), (UiRect{4, 4, 4, 4}));
  EXPECT_EQ(manager.GetDefaultFont(), L"Sans 10");

  // One control of each kind, found by id and of the right type.
  struct Expect {
    int32_t id;
    int32_t type;
  };
  for (const Expect& e :
       {Expect{1, kTypeVerticalLayout}, Expect{2, kTypeHorizontalLayout}, Expect{10, kTypeLabel},
        Expect{11, kTypeButton}, Expect{12, kTypeText}, Expect{13, kTypeEdit},
        Expect{14, kTypeOption}, Expect{17, kTypeCombo}, Expect{18, kTypeProgress},
        Expect{19, kTypeList}, Expect{20, 36}, Expect{23, kTypeControl}}) {
    UiControl* control = manager.FindControl(e.id);
    // Stops here on a missing id, since the next line dereferences the control.
    ASSERT_NE(control, nullptr) << e.id;
    EXPECT_EQ(control->GetTypeId(), e.type) << e.id;
    // Looking up by id and type has to give the very same object as looking up by id alone.
    EXPECT_EQ(manager.FindControl(e.id, e.type), control);
  }
  // Base types answer Cast; others do not.
  UiControl* option = manager.FindControl(14);
  EXPECT_EQ(option->Cast(kTypeButton), option);
  EXPECT_EQ(option->Cast(kTypeLabel), option);
  EXPECT_EQ(option->Cast(kTypeControl), option);
  EXPECT_EQ(option->Cast(kTypeContainer), nullptr);
  EXPECT_EQ(manager.FindControl(19)->Cast(kTypeContainer), manager.FindControl(19));

  // The program's class came from the callback and was initialised once;
  // an element nobody makes is left out with its children.
  EXPECT_EQ(static_cast<TestRow*>(manager.FindControl(20))->inits, 1);
  // The builder did offer the unknown class to the callback, so its absence below comes from the
  // refusal and not from a skipped question.
  EXPECT_NE(std::find(factory.asked.begin(), factory.asked.end(), L"Nonexistent"),
            factory.asked.end());
  EXPECT_EQ(manager.FindControl(21), nullptr);
  EXPECT_EQ(manager.FindControl(22), nullptr);

  // Defaults of a class apply before the element's own attributes.
  EXPECT_EQ(manager.FindControl(11)->GetTextColor(), 0xFF112233u);
  // The class default says tag 7 and the element itself says 9, so 9 wins; the text colour checked
  // above comes from the default list.
  EXPECT_EQ(manager.FindControl(11)->GetTag(), 9);
  EXPECT_EQ(manager.GetDefaultAttributeList(L"Button"), L"textcolor=\"#FF112233\" tag=\"7\"");
  // Attributes the toolkit does not know are kept for the program.
  EXPECT_EQ(manager.FindControl(23)->GetCustomAttribute(L"page"), L"305");
  // Texts, values and items.
  EXPECT_EQ(manager.FindControl(10)->GetText(), L"标题");
  // The static_cast relies on the loop above, which checked that control 18 is a progress bar; the
  // same holds for the combo, control 17.
  auto* progress = static_cast<UiProgress*>(manager.FindControl(18));
  EXPECT_EQ(progress->GetMaxValue(), 200);
  EXPECT_EQ(progress->GetValue(), 50);
  auto* combo = static_cast<UiCombo*>(manager.FindControl(17));
  // Checked before an item is fetched by its index. Indexes start at 0, so item 1 is the second of
  // the three.
  ASSERT_EQ(combo->GetCount(), 3);
  EXPECT_EQ(combo->GetItemAt(1)->GetTag(), 2);
  EXPECT_TRUE(option->IsSelected());
  ASSERT_NE(manager.GetOptionGroup(L"g1"), nullptr);
  // The group holds two options, yet one of them is the selected one: control 14.
  EXPECT_EQ(manager.GetOptionGroup(L"g1")->size(), 2u);
  EXPECT_EQ(manager.GetSelectedOption(L"g1"), option);
}

TEST_F(LayoutBuilderTest, MissingBrokenAndEmptyLayoutsBuildNothing) {
  UiWindow window;
  ASSERT_NE(window.Create(0, L"", kMainWindowStyle, 0), 0u);
  PaintManager& manager = window.GetPaintManager();
  EXPECT_EQ(LayoutBuilder::Create(manager, nullptr, kSkinResourceId, L"NoSuchLayout.xml"), nullptr);
  EXPECT_EQ(LayoutBuilder::Create(manager, nullptr, kSkinResourceId, L"TestBroken.xml"), nullptr);
  std::wstring error;
  // A window element with attributes but no child control gives no tree, and the reason is written
  // to the error string.
  EXPECT_EQ(LayoutBuilder::CreateFromXml(manager, nullptr, "<Window size=\"1,1\"/>", &error),
            nullptr);
  EXPECT_EQ(error, L"layout has no control");
  // With no callback there is nobody left to ask for an unknown root element, so the result is
  // null.
  EXPECT_EQ(LayoutBuilder::CreateFromXml(manager, nullptr, "<Unknown/>", &error), nullptr);
  // A layout without a window element is one control tree.
  UiControl* label =
      LayoutBuilder::CreateFromXml(manager, nullptr, "<Label text=\"x\" id=\"5\"/>", &error);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetText(), L"x");
  // The tree was not attached to the window, so the test still owns it and has to delete it.
  delete label;
}

TEST_F(LayoutBuilderTest, RegisteredElementsComeBeforeTheCallback) {
  RegisterLayoutElement(L"FancyBox",
                        [] { return static_cast<UiControl*>(new UiHorizontalLayout()); });
  Factory factory;
  UiWindow window;
  ASSERT_NE(window.Create(0, L"", kMainWindowStyle, 0), 0u);
  // Registered as FancyBox but written FANCYBOX: the element name is matched without regard to
  // case.
  UiControl* root = LayoutBuilder::CreateFromXml(window.GetPaintManager(), &factory,
                                                 "<FANCYBOX id=\"3\"><Label/></FANCYBOX>");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetTypeId(), kTypeHorizontalLayout);
  EXPECT_EQ(static_cast<UiContainer*>(root)->GetCount(), 1);
  // An empty list shows that the callback was asked neither for the registered element nor for the
  // Label inside it.
  EXPECT_TRUE(factory.asked.empty());
  delete root;
}

TEST_F(LayoutBuilderTest, ProgramStringsAndSkinFilesComeFromTheResourceTable) {
  EXPECT_EQ(UiApplication::Instance().GetString(60001), L"lumvel 测试标题");
  // An id without a string gives an empty text rather than a failure.
  EXPECT_EQ(UiApplication::Instance().GetString(60002), L"");
  std::string css;
  EXPECT_TRUE(UiApplication::Instance().LoadSkinFile(L"lumvel.css", css));
  EXPECT_NE(css.find("kit-radio"), std::string::npos);
  std::string layout;
  EXPECT_TRUE(UiApplication::Instance().LoadSkinFile(L"MessageDialog.xml", layout));
  EXPECT_FALSE(UiApplication::Instance().LoadSkinFile(L"", layout));
}

}  // namespace
}  // namespace lumvel
