// The online updater against the fake service: offers from the update
// description, the rules-database and library updates with every way an
// archive can be wrong, redirects, and acting on an offer.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "cloud/DatabaseFiles.h"
#include "cloud/OnlineUpdater.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/ModuleResources.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "http/DownloadManager.h"
#include "tests/cloud/SyncFixture.h"
#include "tests/support/FakeAccountService.h"
#include "tests/support/LibraryCopies.h"
#include "tests/support/ShippedDatabase.h"
#include "tests/support/UpdaterTestSupport.h"

namespace lumvel::test {
namespace {

namespace fs = std::filesystem;

// Goes through PathToNative, so the application's wide paths can be given to std::filesystem
// calls.
fs::path Native(const std::wstring& path) { return fs::path(PathToNative(path)); }

// Each test starts from its own install folder, holding a rules database of version 80 and a
// library of version 2, and from its own data folder. The archives built in the tests count as
// newer, equal or older against those two numbers, so changing either here changes what many cases
// prove.
class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : env_("XDG_DATA_HOME", (dir_ / "data").string()), account_(service_) {}

  void SetUp() override {
    ClearProxyEnvironment();
    ASSERT_TRUE(EnsureDataFolder());
    const fs::path install = dir_ / "install";
    fs::create_directories(install);
    // The application looks for its shipped files in the module folder. Pointing it at the
    // temporary install folder keeps the tests off the real build output, and TearDown sets it
    // back with an empty path.
    SetModuleFolderForTesting(Wide(install.string()));
    ASSERT_TRUE(MakeShippedDatabase(install / "lumvel.db", 80, NewSiteRules()));
    ASSERT_TRUE(CopyLibraryWithVersion(BuiltLibraryPath(), install / "leafpack.so", 2));
    // The program file: the running test program, whose version the
    // description is compared with.
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), install / "lumvel");
    // The working database begins as a copy of the shipped one. The version read from it, 80, is
    // what the rules request later sends as its data version.
    fs::copy_file(install / "lumvel.db", Native(DatabasePath()));
    BookshelfDb::Instance().Open(DatabasePath());
    ASSERT_EQ(BookshelfDb::Instance().GetDataVersion(), L"80");

    // The default description names the installed version, so it brings no offer and the chain
    // goes on to the rules. Tests about rules and libraries rely on this and set no description of
    // their own.
    account_.SetDescription("[setting]\nVersion=1.0.0.1\n");
    ASSERT_TRUE(service_.Start());
    // Checks are sent to the Updates base, while the Site base supplies the download page opened
    // for an offer through the updater. Both lead to the fake service, and tests empty one of them
    // to switch it off.
    ASSERT_TRUE(SetServiceBase(ServiceBase::Updates, service_.BaseUrl()));
    ASSERT_TRUE(SetServiceBase(ServiceBase::Site, service_.BaseUrl()));
    updater_ = std::make_unique<Updater>();
    updater_->Listener = &listener_;
  }

  void TearDown() override {
    // The updater goes first, while the database, the module folder and the listener it works with
    // are still in place.
    updater_.reset();
    DownloadManager::Instance().WaitForDeletions();
    SetUpdateUrlOpenerForTesting(nullptr);
    BookshelfDb::Instance().Close();
    SetModuleFolderForTesting(L"");
  }

  // Runs one check and waits for its chain to end.
  void RunCheck(bool variant = false) {
    // StartCheck returns before the chain is done, so the end is found by polling IsChecking. An
    // ASSERT in a helper leaves only the helper: after a timeout the test is marked failed, but
    // its body runs on.
    updater_->StartCheck(variant);
    ASSERT_TRUE(WaitUntil([&] { return !updater_->IsChecking(); }, 20000));
  }

  // A ZIP archive of the given entries, as bytes.
  std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    // The counter gives every archive a fresh name, so a test can build several without one
    // overwriting another. RulesDatabase draws from the same counter.
    const std::string bytes = ZipArchiveBytes(dir_ / ("zip" + std::to_string(zips_++)), entries);
    EXPECT_FALSE(bytes.empty());
    return bytes;
  }

  // The bytes of a rules database of `version`.
  std::string RulesDatabase(int version) {
    const fs::path file = dir_ / ("rules" + std::to_string(zips_++) + ".db");
    // This is an EXPECT because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(MakeShippedDatabase(file, version, NewSiteRules()));
    return ReadFileBytes(file);
  }

  // Work folders left in the update folder.
  size_t WorkFolders() {
    size_t count = 0;
    // A directory_iterator throws on a folder that does not exist, and before the first download
    // there may be none, so that case counts as zero.
    if (!fs::exists(Native(UpdateFolder()))) return 0;
    for (const auto& entry : fs::directory_iterator(Native(UpdateFolder()))) {
      if (entry.path().filename().string().rfind("work-", 0) == 0) ++count;
    }
    return count;
  }

  std::vector<RecordingUpdaterListener::Call> Offers() { return listener_.Offers(); }

  // Members are built in the order they are declared and destroyed in reverse. env_ takes its path
  // from dir_, and account_ takes service_, so each must stay below the one it uses.
  TempDir dir_;
  ScopedEnv env_;
  FakeService service_;
  FakeAccountService account_;
  RecordingUpdaterListener listener_;
  std::unique_ptr<Updater> updater_;
  int zips_ = 0;
};

// ---- The description and its offer ----

TEST_F(UpdaterTest, DescriptionOffersFollowTheVersionRules) {
  // The expected code does double duty: it is compared with the code of the call and with the Kind
  // inside its info. The address is likewise checked both as the call's text and as DownloadUrl.
  struct Case {
    const char* name;
    std::string description;
    int32_t code;  // -1: no offer
    const wchar_t* address;
  };
  // The installed version is 1.0.0.1. A MinVersion of 1.1 is above its 1.0, so the offer has code
  // 1 and carries the Download address although an updater entry exists. A MinVersion of 1.0 is
  // met and gives code 0 with no address. The manual case has blanks around its address and
  // expects them gone.
  const Case cases[] = {
      {"same version", "[setting]\nVersion=1.0.0.1\n[updater]\nfile=1\n", -1, L""},
      {"newer, updater entry",
       "[setting]\nVersion=1.1\nExtra=soon\n[updater]\nfile=1\n[changes]\nFaster=\nSafer=\n", 0,
       L""},
      {"lower with newer-only 0", "[setting]\nVersion=0.9\nNewerOnly=0\n[updater]\nfile=1\n", 0,
       L""},
      {"lower", "[setting]\nVersion=0.9\n[updater]\nfile=1\n", -1, L""},
      {"empty updater section", "[setting]\nVersion=1.1\n", -1, L""},
      {"manual", "[setting]\nVersion=1.1\nManual=1\nDownload= https://get.example/x \n", 1,
       L"https://get.example/x"},
      {"minimum above the installed major.minor",
       "[setting]\nVersion=1.2\nMinVersion=1.1\nDownload=https://get.example/y\n[updater]\nf=1\n",
       1, L"https://get.example/y"},
      {"minimum met", "[setting]\nVersion=1.2\nMinVersion=1.0\n[updater]\nf=1\n", 0, L""},
  };
  // With Report set the listener is called even when there is no offer, which is why the loop can
  // demand exactly one new call from each check.
  updater_->Report = true;
  updater_->DescriptionOnly = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    account_.SetDescription(c.description);
    // The listener keeps its calls from case to case, so only the growth since this point belongs
    // to the current one.
    const size_t before = listener_.Calls().size();
    RunCheck();
    const auto calls = listener_.Calls();
    ASSERT_EQ(calls.size(), before + 1);
    const auto& call = calls.back();
    EXPECT_EQ(call.offer ? call.code : -1, c.code);
    if (call.offer) {
      EXPECT_EQ(call.text, c.address);
      EXPECT_EQ(call.info.Kind, c.code);
      EXPECT_EQ(call.info.DownloadUrl, c.address);
      EXPECT_FALSE(call.info.Variant);
    }
  }
  // With the description only, nothing else was asked.
  EXPECT_EQ(service_.CountOf(fake_path::kRulesAnswer), 0u);
  EXPECT_EQ(service_.CountOf(fake_path::kUpdateDescription), std::size(cases));
  const auto offers = Offers();
  ASSERT_FALSE(offers.empty());
  // The same-version case comes first and makes no offer, so offers[0] belongs to the "newer,
  // updater entry" case. The keys of its changes section, Faster and Safer, become indented list
  // lines, each ending in CR LF.
  EXPECT_EQ(offers[0].info.OfferedVersion, L"1.1");
  EXPECT_EQ(offers[0].info.ExtraText, L"soon");
  EXPECT_EQ(offers[0].info.ChangeList, L"      - Faster\r\n      - Safer\r\n");
  EXPECT_GT(AppSettings::Instance().GetLastUpdateCheckTime(), 0);
  // The request named the installed version.
  EXPECT_EQ(service_.RequestsTo(fake_path::kUpdateDescription)[0].Param("version"), "1.0.0.1");
}

TEST_F(UpdaterTest, VariantReadsOnlyThePrefixedSections) {
  account_.SetDescription(
      "[setting]\nVersion=1.1\n[updater]\nf=1\n"
      "[beta_setting]\nVersion=1.0.0.1\n[beta_updater]\nf=1\n");
  updater_->Report = true;
  updater_->DescriptionOnly = true;
  RunCheck(true);
  ASSERT_EQ(listener_.Calls().size(), 1u);
  EXPECT_FALSE(listener_.Calls()[0].offer);
  account_.SetDescription(
      "[setting]\nVersion=1.0\n[beta_setting]\nVersion=2.0\n[beta_updater]\nf=1\n");
  RunCheck(true);
  ASSERT_EQ(Offers().size(), 1u);
  EXPECT_TRUE(Offers()[0].info.Variant);
  EXPECT_EQ(Offers()[0].info.OfferedVersion, L"2.0");
}

TEST(UpdateOfferTest, EvaluateOfferByVersions) {
  struct Case {
    const wchar_t* offered;
    const wchar_t* installed;
    const wchar_t* minimum;
    int64_t newerOnly;
    int64_t manual;
    int32_t entries;
    bool byUpdater;
    bool byHand;
  };
  const Case cases[] = {
      {L"1.5.0.1", L"1.4.0.100", L"1.5", 1, 0, 1, false, true},  // 1.5 is above 1.4
      {L"1.5.0.1", L"1.4.0.100", L"1.4", 1, 0, 1, true, false},
      {L"1.4.0.100", L"1.4.0.100", L"", 1, 0, 1, false, false},
      {L"1.3", L"1.4.0.100", L"", 0, 0, 1, true, false},
      {L"1.3", L"1.4.0.100", L"", 1, 1, 1, false, false},
      {L"1.5", L"1.4.0.100", L"", 1, 1, 0, false, true},
      {L"1.5", L"1.4.0.100", L"", 1, 0, 0, false, false},
      {L"", L"1.4.0.100", L"", 0, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.offered) + " " + Narrow(c.minimum));
    UpdateDescription description;
    description.OfferedVersion = c.offered;
    description.MinimumVersion = c.minimum;
    description.NewerOnly = c.newerOnly;
    description.Manual = c.manual;
    description.UpdaterEntries = c.entries;
    // Both results start as true, so an expected false proves that EvaluateOffer wrote it.
    bool byUpdater = true;
    bool byHand = true;
    EvaluateOffer(description, c.installed, byUpdater, byHand);
    EXPECT_EQ(byUpdater, c.byUpdater);
    EXPECT_EQ(byHand, c.byHand);
  }
}

TEST_F(UpdaterTest, FailedOrOffServiceTellsNothing) {
  // Report is on so that silence means something: a check that merely found no offer would have
  // called the listener.
  updater_->Report = true;
  service_.SetFault(fake_path::kUpdateDescription, FakeFault::HttpError);
  RunCheck();
  EXPECT_TRUE(listener_.Calls().empty());
  // A failed description ends the chain, unlike a failed rules archive, after which the library is
  // still asked for.
  EXPECT_EQ(service_.CountOf(fake_path::kRulesAnswer), 0u);
  service_.ClearFaults();

  // An empty updates base switches the service off: nothing is sent.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Updates, L""));
  // The failed check above has left its request in the list, so it is emptied before looking for
  // new ones.
  service_.ClearRequests();
  // StartCheck is called directly, not through RunCheck, because the check must already be over
  // when it returns.
  updater_->StartCheck(false);
  EXPECT_FALSE(updater_->IsChecking());
  EXPECT_TRUE(service_.Requests().empty());
  EXPECT_TRUE(listener_.Calls().empty());
}

// ---- The rules database ----

TEST_F(UpdaterTest, GoodRulesUpdateIsInstalledInTheDataFolder) {
  // The answer ends in CR LF to show that white space around the address is dropped before it is
  // used.
  account_.SetRulesAnswer(account_.FileUrl("rules.zip") + "\r\n");
  account_.SetFile("rules.zip", Zip({{"lumvel.db", RulesDatabase(81)}}));
  RunCheck();
  const auto offers = Offers();
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].code, kOfferRulesReplaced);
  EXPECT_TRUE(offers[0].text.empty());
  // Version 81 beats the installed 80, so the archive's database becomes the updated copy, a
  // separate file from the shipped one.
  EXPECT_EQ(ReadDataVersion(UpdatedDatabasePath()), 81);
  EXPECT_TRUE(IsSoundDatabaseFile(UpdatedDatabasePath()));
  EXPECT_EQ(ReadDataVersion(ShippedDatabasePath()), 80);  // the program folder is not touched
  EXPECT_EQ(WorkFolders(), 0u);
  // The rules answer was asked for the installed data version, then the
  // chain went on to the library.
  EXPECT_EQ(service_.RequestsTo(fake_path::kRulesAnswer)[0].Param("dataversion"), "80");
  EXPECT_EQ(service_.CountOf("/files/rules.zip"), 1u);
  ASSERT_EQ(service_.CountOf(fake_path::kLibraryAnswer), 1u);
  EXPECT_EQ(service_.RequestsTo(fake_path::kLibraryAnswer)[0].Param("version"), "2");
}

TEST_F(UpdaterTest, BadRulesUpdateLeavesTheOldCopyInPlace) {
  // The copy of an earlier update, which must stay and keep working.
  const fs::path updated = Native(UpdatedDatabasePath());
  fs::create_directories(updated.parent_path());
  ASSERT_TRUE(MakeShippedDatabase(updated, 81, NewSiteRules()));
  // Version 82 is above the 81 already in place, so a case built from these bytes can be turned
  // down only for its own defect, not for its version.
  const std::string good = RulesDatabase(82);
  std::string corrupt = good;
  // The damage starts at byte 4096 and hits every seventh byte. The SQLite header in the first 100
  // bytes stays whole, so the file still begins like a database and the fault has to be found
  // further in.
  for (size_t i = 4096; i < corrupt.size(); i += 7) corrupt[i] = static_cast<char>(0xA5);
  const fs::path partial = dir_ / "partial.db";
  {
    // The inner scope closes the database before its bytes are read for the archive. Its Settings
    // table claims version 83, newer than 81, which leaves the missing tables as the reason for
    // refusal.
    SqlDatabase db;
    ASSERT_TRUE(db.Open(Wide(partial.string())));
    ASSERT_EQ(db.Execute(L"CREATE TABLE Settings (SettingKey TEXT, SettingValue TEXT);"
                         L"INSERT INTO Settings VALUES ('Version', '83')"),
              0);
  }
  // A ZIP keeps its central directory at the end, so the first half of these bytes, used by the
  // truncated case, has lost the list of entries.
  const std::string archive = Zip({{"lumvel.db", good}});
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"truncated archive", archive.substr(0, archive.size() / 2)},
      {"not an archive", "<html>maintenance</html>"},
      {"unexpected name", Zip({{"rules.db", good}})},
      {"name in a folder", Zip({{"sub/lumvel.db", good}})},
      {"an extra entry", Zip({{"lumvel.db", good}, {"readme.txt", "hello"}})},
      {"fails integrity_check", Zip({{"lumvel.db", corrupt}})},
      {"lacks the tables", Zip({{"lumvel.db", ReadFileBytes(partial)}})},
      {"not newer", Zip({{"lumvel.db", RulesDatabase(81)}})},
  };
  account_.SetRulesAnswer(account_.FileUrl("rules.zip"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account_.SetFile("rules.zip", c.body);
    // Request counts add up over the cases, so the library step is checked as one more than before
    // the run.
    const size_t libraryAnswers = service_.CountOf(fake_path::kLibraryAnswer);
    RunCheck();
    EXPECT_TRUE(Offers().empty());
    // Still reading 81 shows that the earlier update itself survived. It also gives the next case
    // the same starting point.
    EXPECT_EQ(ReadDataVersion(UpdatedDatabasePath()), 81);
    EXPECT_TRUE(IsSoundDatabaseFile(UpdatedDatabasePath()));
    EXPECT_EQ(WorkFolders(), 0u);
    // A failed rules update still goes on to the library.
    EXPECT_EQ(service_.CountOf(fake_path::kLibraryAnswer), libraryAnswers + 1);
  }
}

TEST_F(UpdaterTest, AnswerMustBeOneSecureAddress) {
  const std::string file = account_.FileUrl("rules.zip");
  // The service really offers a good, newer archive. If an answer that merely contains its address
  // were accepted, the download would succeed and show up in the count below.
  account_.SetFile("rules.zip", Zip({{"lumvel.db", RulesDatabase(81)}}));
  for (const std::string& answer :
       {std::string("see ") + file, file + " " + file, std::string("ftp://127.0.0.1/rules.zip"),
        std::string("http://updates.example/rules.zip"), std::string("no update"),
        std::string("")}) {
    SCOPED_TRACE(answer);
    account_.SetRulesAnswer(answer);
    RunCheck();
    EXPECT_EQ(service_.CountOf("/files/rules.zip"), 0u);
    // Without a rules update the library steps are skipped too.
    EXPECT_EQ(service_.CountOf(fake_path::kLibraryAnswer), 0u);
  }
  EXPECT_TRUE(Offers().empty());
}

TEST(UpdateAnswerTest, OnlyAWholeSecureAddressCounts) {
  const struct {
    const char* body;
    const wchar_t* address;
  } cases[] = {
      {"https://cdn.example/r.zip", L"https://cdn.example/r.zip"},
      {"  https://cdn.example/r.zip?v=2\r\n", L"https://cdn.example/r.zip?v=2"},
      {"http://127.0.0.1:8080/r.zip", L"http://127.0.0.1:8080/r.zip"},
      {"http://cdn.example/r.zip", L""},  // http only to a loopback host
      {"https://user:pw@cdn.example/r.zip", L""},
      {"get it at https://cdn.example/r.zip", L""},
      {"https://a.example/x https://b.example/y", L""},
      {"https://cdn.example/r.zip\nhttps://b.example/y", L""},
      {"javascript:alert(1)", L""},
      {"http", L""},
      {"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(UpdateAnswerAddress(c.body), c.address);
  }
  // This address is well formed but 4020 characters long, 20 for the start and 4000 for the path,
  // and is refused for its length.
  EXPECT_EQ(UpdateAnswerAddress("https://cdn.example/" + std::string(4000, 'a')), L"");
}

// ---- The resource library ----

TEST_F(UpdaterTest, NewerLibraryIsInstalledAndItsPagesWritten) {
  const fs::path newer = dir_ / "leafpack-3.so";
  ASSERT_TRUE(CopyLibraryWithVersion(BuiltLibraryPath(), newer, 3));
  // The chain reaches the library only if the rules answer holds an address. What that address
  // delivers may fail, so an archive with the installed version 80 is enough here.
  account_.SetRulesAnswer(account_.FileUrl("rules.zip"));
  account_.SetFile("rules.zip", Zip({{"lumvel.db", RulesDatabase(80)}}));  // not newer
  account_.SetLibraryAnswer(account_.FileUrl("pages.zip"));
  account_.SetFile("pages.zip", Zip({{"leafpack.so", ReadFileBytes(newer)}}));
  RunCheck();
  EXPECT_EQ(ReadLibraryVersion(UpdatedResourceLibraryPath()), 3);
  // Once the updated copy exists, the path in use switches to it, while the shipped library keeps
  // version 2.
  EXPECT_EQ(ResourceLibraryPath(), UpdatedResourceLibraryPath());
  EXPECT_EQ(ReadLibraryVersion(ShippedResourceLibraryPath()), 2);
  EXPECT_TRUE(FileExists(ReaderPageAPath()));  // the pages, out of the new library
  EXPECT_EQ(WorkFolders(), 0u);
}

TEST_F(UpdaterTest, LibraryThatIsNotNewerOrNotALibraryIsNotInstalled) {
  const fs::path same = dir_ / "leafpack-2.so";
  ASSERT_TRUE(CopyLibraryWithVersion(BuiltLibraryPath(), same, 2));
  const fs::path newer = dir_ / "leafpack-3.so";
  // Version 3 would be accepted as newer, so the two cases built from it fail only because of the
  // entry's name or the extra entry.
  ASSERT_TRUE(CopyLibraryWithVersion(BuiltLibraryPath(), newer, 3));
  const struct {
    const char* name;
    std::string archive;
  } cases[] = {
      {"the installed version", Zip({{"leafpack.so", ReadFileBytes(same)}})},
      {"no library", Zip({{"leafpack.so", "#!/bin/sh\necho hello\n"}})},
      {"unexpected name", Zip({{"libevil.so", ReadFileBytes(newer)}})},
      {"an extra entry", Zip({{"leafpack.so", ReadFileBytes(newer)}, {"x.sh", "x"}})},
  };
  account_.SetRulesAnswer(account_.FileUrl("rules.zip"));
  // Any body will do: the rules step fails, leaves no offer, and the chain moves on to the library
  // under test.
  account_.SetFile("rules.zip", "not a zip");
  account_.SetLibraryAnswer(account_.FileUrl("pages.zip"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    account_.SetFile("pages.zip", c.archive);
    RunCheck();
    EXPECT_FALSE(PathExists(UpdatedResourceLibraryPath()));
    EXPECT_EQ(ResourceLibraryPath(), ShippedResourceLibraryPath());
    EXPECT_EQ(WorkFolders(), 0u);
  }
}

TEST_F(UpdaterTest, LibraryRedirectIsFollowedAndALoopEnds) {
  const fs::path newer = dir_ / "leafpack-3.so";
  ASSERT_TRUE(CopyLibraryWithVersion(BuiltLibraryPath(), newer, 3));
  account_.SetRulesAnswer(account_.FileUrl("rules.zip"));
  account_.SetFile("rules.zip", "not a zip");
  account_.SetLibraryAnswer(account_.FileUrl("loop"));
  // The address redirects to itself, so only a limit on redirects can end the download.
  account_.SetRedirect("loop", account_.FileUrl("loop"));
  RunCheck();
  // A few requests (each follows three redirects, the library step one
  // more), and the library in use stays and works.
  const size_t loops = service_.CountOf("/files/loop");
  // One fetch is at most four requests, the first and three redirects. The library step's further
  // redirect starts a second fetch, which makes 2 x 4 = 8 the upper bound.
  EXPECT_GT(loops, 1u);
  EXPECT_LE(loops, 8u);
  EXPECT_EQ(ResourceLibraryPath(), ShippedResourceLibraryPath());
  // Opening the library shows that the failed update left it loadable, not merely that its path is
  // unchanged.
  ModuleResources library;
  EXPECT_TRUE(library.Open(ResourceLibraryPath()));

  // The same updater now meets a redirect that leads somewhere. One hop to pages.zip is followed
  // and version 3 becomes the library in use, so the earlier loop has left nothing behind that
  // blocks it.
  account_.SetLibraryAnswer(account_.FileUrl("moved"));
  account_.SetRedirect("moved", account_.FileUrl("pages.zip"));
  account_.SetFile("pages.zip", Zip({{"leafpack.so", ReadFileBytes(newer)}}));
  RunCheck();
  EXPECT_EQ(service_.CountOf("/files/moved"), 1u);
  EXPECT_EQ(ReadLibraryVersion(ResourceLibraryPath()), 3);
}

// ---- Acting on an offer ----

TEST_F(UpdaterTest, AnOfferOpensAPageInsteadOfAnUpdaterProgram) {
  std::vector<std::wstring> opened;
  SetUpdateUrlOpenerForTesting([&](const std::wstring& url) { opened.push_back(url); });
  UpdateInfo byUpdater;
  byUpdater.Kind = kOfferThroughUpdater;
  OpenUpdateOffer(byUpdater);
  UpdateInfo byHand;
  byHand.Kind = kOfferByDownload;
  byHand.DownloadUrl = L"https://get.example/lumvel.tar.gz";
  OpenUpdateOffer(byHand);
  byHand.DownloadUrl = L"file:///etc/passwd";
  OpenUpdateOffer(byHand);
  byHand.DownloadUrl = L"http://get.example/lumvel.tar.gz";  // plain http is refused
  OpenUpdateOffer(byHand);
  // Four offers were acted on, but the file and plain http addresses were dropped without a call.
  // The updater offer carries no address, so its page is the Site base with /download added.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0], service_.BaseUrl() + L"/download");
  EXPECT_EQ(opened[1], L"https://get.example/lumvel.tar.gz");
  // With the site off there is no download page to open.
  ASSERT_TRUE(SetServiceBase(ServiceBase::Site, L""));
  OpenUpdateOffer(byUpdater);
  EXPECT_EQ(opened.size(), 2u);
}

TEST(UpdateAddressTest, OnlyHttpsOrLoopbackAddressesAreFetched) {
  // Plain http passes for a loopback host, by name or number and with or without a port. A user
  // and password before the host spoil even an https address, as does a blank in the path.
  const struct {
    const wchar_t* url;
    bool secure;
  } cases[] = {
      {L"https://cdn.example/x.zip", true},
      {L"https://cdn.example/x.zip?a=1#b", true},
      {L"http://127.0.0.1:9/x.zip", true},
      {L"http://localhost/x", true},
      {L"http://cdn.example/x.zip", false},
      {L"ftp://cdn.example/x.zip", false},
      {L"https://u:p@cdn.example/x.zip", false},
      {L"https://cdn.example/a b", false},
      {L"file:///tmp/x.zip", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSecureUpdateAddress(c.url), c.secure) << Narrow(c.url);
  }
}

}  // namespace
}  // namespace lumvel::test
