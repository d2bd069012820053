/*
 * Builds one layout holding four browser tags and checks that each becomes a control of its own
 * type, with its id from the XML and the base types it can be cast to. No page is loaded.
 */
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/BrowserTestSupport.h"
#include "ui/browser/BrowserElements.h"
#include "ui/browser/LibraryBrowser.h"
#include "ui/browser/PageBrowser.h"
#include "ui/browser/ReaderBrowser.h"
#include "ui/kit/LayoutBuilder.h"
#include "ui/kit/PaintManager.h"

namespace lumvel {
namespace {

TEST(BrowserElementsTest, LayoutsMakeTheBrowserControls) {
  test::PrepareWebKitForTests();
  RegisterBrowserElements();
  RegisterBrowserElements();  // again: no harm
  PaintManager manager;
  std::wstring error;
  // One tag is written in lower case and must still give the reader type.
  std::unique_ptr<UiControl> root(LayoutBuilder::CreateFromXml(
      manager, nullptr,
      "<Window><VerticalLayout><Browser id=\"1\"/><readerbrowser id=\"413\"/>"
      "<PageBrowser id=\"155\"/><LibraryBrowser id=\"281\"/></VerticalLayout></Window>",
      &error));
  ASSERT_TRUE(root) << WideToUtf8(error);
  // The root handed back is the vertical layout, not the window tag around it, so the indexes
  // below follow the order of the tags.
  auto* box = static_cast<UiContainer*>(root.get());
  ASSERT_EQ(box->GetCount(), 4);
  struct Case {
    int32_t index;
    int32_t id;
    int32_t type;
  } cases[] = {{0, 1, kTypeBrowser},
               {1, 413, kTypeReaderBrowser},
               {2, 155, kTypePageBrowser},
               {3, 281, kTypeLibraryBrowser}};
  for (const Case& c : cases) {
    UiControl* control = box->GetItemAt(c.index);
    EXPECT_EQ(control->GetId(), c.id);
    EXPECT_EQ(control->GetTypeId(), c.type);
    EXPECT_EQ(control->Cast(c.type), control);
    EXPECT_EQ(control->Cast(kTypeBrowser), control);
    EXPECT_EQ(control->Cast(kTypeWebBrowser), control);
    EXPECT_EQ(control->Cast(kTypeControl), control);
    EXPECT_EQ(control->Cast(kTypeContainer), nullptr);
  }
  // The reader and page browsers share base types, but neither casts to the other.
  EXPECT_EQ(box->GetItemAt(1)->Cast(kTypePageBrowser), nullptr);
  EXPECT_EQ(box->GetItemAt(2)->Cast(kTypeReaderBrowser), nullptr);
}

}  // namespace
}  // namespace lumvel
