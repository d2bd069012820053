// The program's start in process: its string resources, and the roads that
// end the start before any window (the switches that work alone, a missing
// prerequisite). The whole start of the executable runs in tests/e2e.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/Registry.h"
#include "foundation/TextConvert.h"
#include "tests/support/ShippedDatabase.h"
#include "tests/support/TempDir.h"
#include "ui/app/DataUpgrade.h"
#include "ui/app/ProgramStart.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/kit/TestSeams.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text here, so a caller comparing with it must also
// check that its own text is not empty.
std::wstring FileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Utf8ToWide(std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST(ProgramStringsTest, EveryStringTheWindowsAskForIsTheProgramsText) {
  const fs::path folder = fs::path(LUMVEL_SOURCE_DIR) / "ui/app/strings";
  // The text must be non-empty as well as equal: a missing string and a missing file would
  // otherwise match each other as two empty texts.
  for (uint32_t id : {1001u, 1003u, 1010u, 1011u, 1022u}) {
    SCOPED_TRACE(id);
    const std::wstring text = GetAppTitle(id);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, FileText(folder / (std::to_string(id) + ".txt")));
  }
  // An id between used ones that has no string gives empty text.
  EXPECT_EQ(GetAppTitle(1002), L"");
}

// Runs InitInstance() against a temporary program folder, data folder and configuration folder.
// The program folder gets a shipped database and nothing else, which is what lets a start without
// a lone switch end at the prerequisites check.
class ProgramStartTest : public ::testing::Test {
 protected:
  ProgramStartTest()
      : data_("XDG_DATA_HOME", (dir_.Path() / "data").string()),
        config_("XDG_CONFIG_HOME", (dir_.Path() / "config").string()) {}

  void SetUp() override {
    uitest::Reset();
    fs::create_directories(dir_.Path() / "program");
    SetModuleFolderForTesting(Wide(dir_.Path() / "program"));
    ASSERT_TRUE(test::MakeShippedDatabase(dir_.Path() / "program/lumvel.db", 80,
                                          test::NewSiteRules()));
    // With the key already there, an empty StoredSource() means that no text was stored, not that
    // the key was absent.
    RegistryKey key;
    ASSERT_TRUE(key.Create(kStartupValueKey));
  }
  void TearDown() override {
    SetModuleFolderForTesting(L"");
    uitest::Reset();
  }

  static std::wstring Wide(const fs::path& path) { return Utf8ToWide(path.string()); }

  // A missing key, a missing value and an empty value all come back as empty text.
  static std::wstring StoredSource() {
    RegistryKey key;
    std::wstring value;
    if (key.Open(kStartupValueKey)) key.GetString(kStartupValueName, value);
    return value;
  }

  // Puts the program name in front, as in an argument vector, so callers list only the switches.
  static bool Start(std::vector<std::wstring> switches) {
    switches.insert(switches.begin(), L"lumvel");
    return AppInstance::Instance().InitInstance(switches);
  }

  // Must stay declared before the two environment members: their initialisers build paths from it,
  // and members are initialised in order of declaration.
  test::TempDir dir_;
  test::ScopedEnv data_;
  test::ScopedEnv config_;
};

TEST_F(ProgramStartTest, SwitchesThatWorkAloneEndTheStartWithoutAWindow) {
  // The upgrade switch wins over every other switch.
  EXPECT_FALSE(Start({L"-source:shop", L"/updatedata", L"-restart"}));
  // The source switch came first in the list and still stored nothing.
  EXPECT_EQ(StoredSource(), L"");
  EXPECT_TRUE(FileExists(DatabasePath()));
  {
    BookshelfDb db;
    db.Open(DatabasePath());
    // The data folder began empty, so version 80 comes from the shipped database that SetUp made.
    EXPECT_EQ(db.GetDataVersion(), L"80");
  }

  // The same switch without the upgrade switch is carried out, here written with an equals sign.
  EXPECT_FALSE(Start({L"-source=shop"}));
  EXPECT_EQ(StoredSource(), L"shop");

  // Covers both starts above: neither left a window, a modal box or a main window.
  EXPECT_EQ(UiWindow::FindWindow(kShelfWindowClassName), nullptr);
  EXPECT_TRUE(uitest::TakeModalLog().empty());
  EXPECT_EQ(AppInstance::Instance().GetMainWindow(), nullptr);
}

TEST_F(ProgramStartTest, AMissingLibraryGivesThePrerequisitesBoxAndNoWindow) {
  // A registry switch without a value stores nothing and the start goes on,
  // here to the prerequisites check: no leafpack.so beside the program.
  uitest::AnswerNextModal(ControlId(MessageDialogControl::CancelButton));
  EXPECT_FALSE(Start({L"-source"}));
  EXPECT_EQ(StoredSource(), L"");
  const std::vector<uitest::ModalRecord> shown = uitest::TakeModalLog();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].className, L"LumvelMessageDialog");
  EXPECT_EQ(shown[0].title, kMessageBoxCaption);
  EXPECT_TRUE(shown[0].answered);
  EXPECT_EQ(UiWindow::FindWindow(kShelfWindowClassName), nullptr);
  EXPECT_EQ(AppInstance::Instance().GetMainWindow(), nullptr);
}

}  // namespace
}  // namespace lumvel
