// The window's structure, its creation and first notification, the login
// area and the interfaces the browser pages reach it through.

#include "ui/shelf/ShelfWindow.h"

#include <cstdlib>
#include <ctime>

#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/MachineInfo.h"
#include "foundation/ServiceAddress.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "foundation/Version.h"
#include "http/CurlSession.h"
#include "http/DownloadManager.h"
#include "http/HttpTask.h"
#include "database/SourceNames.h"
#include "foundation/Encoding.h"
#include "foundation/TextConvert.h"
#include "foundation/FileSystem.h"
#include "sources/SiteRuleStore.h"
#include "ui/browser/BrowserElements.h"
#include "ui/browser/ServicePageFetch.h"
#include "ui/dialogs/InfoPopup.h"
#include "ui/kit/TrayIcon.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiListView.h"
#include "ui/kit/UiMenu.h"
#include "ui/popups/NewsPopup.h"
#include "ui/popups/SuggestionPopup.h"
#include "ui/popups/WebToast.h"
#include "ui/shelf/RecentListView.h"
#include "ui/shelf/SearchResultList.h"
#include "ui/shelf/ShelfListView.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel {

namespace {

// Login-area images and widths.
constexpr int32_t kSignedInNameWidth = 88;
constexpr int32_t kSignedOutNameWidth = 73;
// Trimmed from both ends of the start-up reply before it is checked, so a line end after the
// address does not spoil it.
constexpr wchar_t kBlankCharacters[] = L" \t\r\n";

bool IsSignedIn() { return UserAccount::Instance().IsLoggedIn(); }

// Only the start-up reply that names an https page on the site base's host
// becomes the library pages' static address: the pages load scripts from it.
bool IsAcceptableStaticAddress(const std::wstring& reply) {
  // An empty origin means there is no host to compare with, so no reply can be accepted; an empty
  // reply is refused at the same point.
  const std::wstring base = ServiceOrigin(ServiceBase::Site);
  if (base.empty() || reply.empty()) return false;
  UrlParts page;
  UrlParts site;
  if (!SplitUrl(WideToUtf8(reply), page) || !SplitUrl(WideToUtf8(base), site)) return false;
  // The hosts must be equal as a whole: a subdomain of the site's host is refused, and so is a
  // plain http page. An '@' anywhere in the URL, even in its path or query, refuses it too.
  return page.Secure && page.Host == site.Host && page.Url.find('@') == std::string::npos;
}

}  // namespace

ShelfWindow::ShelfWindow() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // The account object is shared by the whole program and keeps this bare pointer, which is why
  // the destructor has to take it back.
  UserAccount::Instance().SetListener(this);
}

ShelfWindow::~ShelfWindow() {
  // The account and the sync client are shared objects that outlive the window, so their pointers
  // to it are cleared before any member is torn down.
  UserAccount::Instance().SetListener(nullptr);
  SyncClient::Instance().SetMessageSink(nullptr);
  updater_.Listener = nullptr;
  // A checker still running loses its listener before it goes.
  checker_.reset();
  // Both were given this window in InitWindow. They are released here, while the window's other
  // members still exist, and not in member order after the body.
  jobs_.reset();
  search_.reset();
  DownloadManager& manager = DownloadManager::Instance();
  // A reply runs on a worker thread, and RemoveTask lets one being handled finish first, so no
  // worker is left inside the window when its members go. The task made by StartStartupReport is
  // not among these, as no member holds it.
  for (HttpTask** task : {&periodicTask_, &reportTask_, &pageTaskA_, &pageTaskB_, &keywordTask_,
                          &suggestionTask_}) {
    if (*task != nullptr) manager.RemoveTask(*task);
    *task = nullptr;
  }
}

// Turns a layout's class name into one of the shelf's list controls. The match is exact, including
// case, and any other name gives null.
UiControl* ShelfWindow::CreateControl(const std::wstring& className) {
  if (className == L"ShelfListView") return new ShelfListView();
  if (className == L"RecentListView") return new RecentListView();
  if (className == L"TaskListView") return new TaskListView();
  if (className == L"SearchResultList") return new SearchResultList();
  return nullptr;
}

intptr_t ShelfWindow::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  // Comes before CreateFromLayout because the layout holds the browser controls that OnWindowInit
  // later looks up.
  RegisterBrowserElements();
  SetIcon(kShelfIconResource);
  // Answering -1 to the creation message makes Windows give the window up. InitWindow is then
  // skipped, so jobs_, search_, news_ and toast_ stay null.
  if (!CreateFromLayout(LayoutName(), this)) return -1;
  InitWindow();
  return 0;
}

// The half of the set-up that touches no layout control; OnWindowInit does the rest once the
// controls can be found.
void ShelfWindow::InitWindow() {
  // Has to be first: StartStartupReport puts machineId_ into its request.
  machineId_ = MachineIdentifier();
  StartStartupReport();
  CreateFolderChain(DataFolder());
  CreateFolderChain(AppSettings::Instance().GetDownloadFolder());
  CreateFolderChain(DataSubfolder());
  RegisterBossKey();
  jobs_ = std::make_unique<DownloadJobRegistry>(this, &SiteRuleStore::Instance());
  news_ = std::make_unique<NewsPopup>();
  news_->SetListener(this);
  // Created with a parent handle of 0, so this popup and the toast below are independent of the
  // shelf window. The tool-window style keeps them off the taskbar.
  news_->Create(0, L"", kWsPopup, kWsExToolWindow | kWsExTopmost);
  search_ = std::make_unique<MultiSiteSearch>(this);
  updater_.Listener = this;
  toast_ = std::make_unique<WebToast>();
  toast_->Create(0, L"", kWsPopup,
                 kWsExNoActivate | kWsExLayered | kWsExToolWindow | kWsExTopmost);
  SetTimer(TIMER_UPDATE_CHECK, 1000);
  AddTrayIcon();
}

void ShelfWindow::StartStartupReport() {
  const std::wstring base = ServiceUrl(ServiceBase::Site, L"");
  if (base.empty()) return;  // the site service is off: nothing is sent
  std::wstring path;
  // The arguments must keep the order of the path's placeholders: k, v, f, m, t. Every placeholder
  // is %s, so the time (seconds since 1970) is turned into text first.
  FormatString(path, kStartupReportPath, kStartupReportKind, UrlEncode(ProgramVersionString(), true),
               UrlEncode(AppSettings::Instance().GetReportField(), true), machineId_,
               std::to_wstring(static_cast<long long>(std::time(nullptr))));
  const std::wstring url = ServiceUrl(ServiceBase::Site, path);
  if (url.empty()) return;
  // No owner: nothing comes back, and the manager deletes it when it ends.
  auto* task = new HttpTask();
  task->ClientTag = ServiceClientTag;
  // The task must not be touched after this call: a manager that has stopped for good deletes it
  // at once. Its client tag is therefore set before.
  DownloadManager::Instance().AddTask(task, url);
}

void ShelfWindow::OnWindowInit() {
  // A second notification would create the popups again and restart the requests and timers.
  if (initialised_) return;
  initialised_ = true;
  if (UiControl* animation = Find(ShelfControl::Animation)) {
    animation->SetAttribute(L"image", kAnimationImage);
  }
  RefreshGroupList();
  ReloadTaskList();
  RefillBookLists();
  if (UiControl* version = Find(ShelfControl::VersionLabel)) {
    version->SetText(std::wstring(kVersionLabelPrefix) + ProgramVersionString());
  }
  info_ = std::make_unique<InfoPopup>();
  // Unlike the news popup and the toast, this popup and the suggestion popup get the shelf
  // window's handle, so they can only be created once the window exists.
  info_->Create(GetHandle(), L"", 0x86000000u, kWsExToolWindow);
  suggestions_ = std::make_unique<SuggestionPopup>(*this);
  suggestions_->Create(GetHandle(), L"", 0x96000000u, kWsExToolWindow, 0, 0, 1, 1);
  RequestKeywordLinks();
  if (auto* page = Find<PageBrowser>(ShelfControl::ShelfPage)) page->SetHost(this);
  NavigateLibraryPages();
  StartFirstPeriodicRequest();
  // 300000 ms is five minutes. A timer first fires after a full interval, so the request above
  // covers the time until then.
  SetTimer(TIMER_PERIODIC_REQUEST, 300000);
  SetTimer(TIMER_MEMORY_TRIM, 10000);
  // Set before the stored user is resumed, so that a sync message resulting from it finds its
  // receiver.
  SyncClient::Instance().SetMessageSink(this);
  UserAccount::Instance().ResumeStoredUser();
  ApplyStartPage();
  OnUserChanged();
  // Runs after ResumeStoredUser so that the name and picture match the resumed state.
  UpdateLoginArea();
}

void ShelfWindow::NavigateLibraryPages() {
  // The letters of controls and paths do not correspond: LibraryPageA shows path C, LibraryPageB
  // path B, and path A belongs to the searching page.
  const std::pair<ShelfControl, std::wstring> pages[] = {
      {ShelfControl::SearchingPage, ShelfPageAPath()},
      {ShelfControl::LibraryPageA, ShelfPageCPath()},
      {ShelfControl::LibraryPageB, ShelfPageBPath()},
  };
  for (const auto& [id, path] : pages) {
    auto* browser = Find<LibraryBrowser>(id);
    if (browser == nullptr) continue;  // a missing browser skips only its own page
    // The host goes in before the navigation, so a page that calls back while loading already
    // reaches the window.
    browser->SetHost(this);
    browser->Navigate(path);
  }
}

void ShelfWindow::StartFirstPeriodicRequest() {
  std::wstring path = kPeriodicRequestPath;
  const AccountSummary user = UserAccount::Instance().Summary();
  if (IsSignedIn()) {
    // For user id 42 the path ends in "&user_id=42&signed=1"; signed out it ends in "&signed=0"
    // and carries no id.
    path += kPeriodicUserPart + UrlEncode(user.UserId, true) + kPeriodicSignedInEnd;
  } else {
    path += kPeriodicSignedOutEnd;
  }
  ReplaceServiceTask(periodicTask_, kRequestPeriodic, ServiceUrl(ServiceBase::Site, path));
}

void ShelfWindow::ApplyStartupReply(const std::wstring& body) {
  std::wstring reply = body;
  TrimLeft(reply, kBlankCharacters);
  TrimRight(reply, kBlankCharacters);
  // A refused reply clears the address instead of keeping an earlier one, and the browsers below
  // are told in either case.
  staticAddress = IsAcceptableStaticAddress(reply) ? reply : std::wstring();
  for (ShelfControl id :
       {ShelfControl::SearchingPage, ShelfControl::LibraryPageA, ShelfControl::LibraryPageB}) {
    if (auto* browser = Find<LibraryBrowser>(id)) browser->SendStaticAddress();
  }
}

void ShelfWindow::UpdateLoginArea() {
  UiControl* avatar = Find(ShelfControl::Avatar);
  UiControl* name = Find(ShelfControl::UserName);
  UiControl* signIn = Find(ShelfControl::SignInButton);
  // All three controls are needed; if one is missing, none is changed, so the area never shows a
  // mix of both states.
  if (avatar == nullptr || name == nullptr || signIn == nullptr) return;
  UiApplication& app = UiApplication::Instance();
  std::wstring avatarImage;
  if (IsSignedIn()) {
    signIn->SetVisible(false);
    name->SetText(UserAccount::Instance().Summary().UserName);
    name->SetAttribute(L"image", ImageDescription(kImageSignedInName));
    name->SetFixedWidth(kSignedInNameWidth);
    const std::wstring picture = AccountPicturePath();
    if (FileExists(picture)) {
      // The picture's path can stay the same while the file's content changes. Dropping the loaded
      // image makes the avatar come from the file again.
      app.RemoveImage(picture);
      avatarImage = picture;
    } else {
      avatarImage = ImageDescription(kImageDefaultAvatar);
    }
  } else {
    signIn->SetVisible(true);
    // Signed out, an image stands in for the name: the text is emptied and the width goes from 88
    // to 73.
    name->SetAttribute(L"image", ImageDescription(kImageSignedOutName));
    name->SetText(L"");
    name->SetFixedWidth(kSignedOutNameWidth);
    avatarImage = ImageDescription(kImageSignedOutAvatar);
    if (UiControl* busy = Find(ShelfControl::SyncBusy)) busy->SetVisible(false);
  }
  avatar->SetAttribute(L"image", avatarImage);
  GetPaintManager().NeedUpdate();
}

// ---- PageCallback of the page browser 155 ----

void ShelfWindow::OnPagePairRequest1(const std::wstring& source, const std::wstring& key) {
  OpenBookForReading(source, key);
}

void ShelfWindow::OnPagePairRequest2(const std::wstring& source, const std::wstring& key) {
  OpenExportFor(source, key);
}

void ShelfWindow::GetPageText(std::wstring& text) { text = keyword_; }

void ShelfWindow::OnControlRequest(int32_t controlId) {
  // Requests from other controls are ignored; only the searching page may switch the window to the
  // search option.
  if (controlId != ControlId(ShelfControl::SearchingPage)) return;
  if (UiControl* option = Find(ShelfControl::SearchOption)) option->Select(true);
}

// ---- LibraryBrowserHost ----

void ShelfWindow::OnLibraryRequest(int32_t controlId) { OnControlRequest(controlId); }

void ShelfWindow::SearchBooks(const std::wstring& text, int32_t mode, int32_t controlId) {
  const std::wstring prefix = kServicePagePrefix;
  // Case is ignored: "LUMVEL:PAGE/x" matches in its first 12 characters and is dropped. A text
  // shorter than the prefix cannot match and is searched for.
  if (CompareNoCase(Left(text, static_cast<int32_t>(prefix.size())), prefix) == 0) return;
  // Every caller other than LibraryPageA, the searching page included, gets LibraryOptionB.
  resultPage_ = controlId == ControlId(ShelfControl::LibraryPageA)
                    ? ControlId(ShelfControl::LibraryOptionA)
                    : ControlId(ShelfControl::LibraryOptionB);
  if (UiControl* box = Find(ShelfControl::SearchBox)) box->SetText(text);
  // StartSearch is passed only the mode, so the box text and the first search kind are set before
  // it. Without the kind control no search starts.
  if (auto* kind = Find<ListOwner>(ShelfControl::SearchKind)) {
    kind->SelectItem(0, false);
    StartSearch(mode != 0);
  }
}

void ShelfWindow::ShowCategory(int32_t category, int32_t status, int32_t page) {
  linkCalled_ = true;
  if (UiControl* option = Find(ShelfControl::LibraryOptionB)) option->Select(true);
  auto* browser = Find<LibraryBrowser>(ShelfControl::LibraryPageB);
  if (browser == nullptr) return;
  // The script function takes its arguments by position, as decimal text: category, status, page.
  browser->CallPageScript(kPageFunctionLink, {std::to_wstring(category), std::to_wstring(status),
                                              std::to_wstring(page)});
}

void ShelfWindow::FetchLibraryPage(const std::wstring& path, int32_t controlId) {
  // Each library page has its own task slot and request type, so a fetch for one leaves the
  // other's running. Any other control id is ignored.
  const bool first = controlId == ControlId(ShelfControl::LibraryPageA);
  if (!first && controlId != ControlId(ShelfControl::LibraryPageB)) return;
  // The pages name a path below the site base, and the fetch stays there.
  ReplaceServiceTask(first ? pageTaskA_ : pageTaskB_, first ? kRequestPageA : kRequestPageB,
                     ServicePageAddress(path), true);
}

void ShelfWindow::OpenBookFromList(const std::wstring& bookName, const std::wstring& bookId,
                                   const std::wstring& lastChapter, int32_t flag,
                                   int32_t controlId) {
  const SiteRule rule = SiteRuleStore::Instance().FindRule(kServiceSourceName);
  // Without an address template no hit can be built, so the call ends before the search box or the
  // results are touched.
  if (rule.BookPageUrlTemplate.empty()) return;
  // Comes before the hit is built, because the hit takes keyword_ as it stands after the search
  // has been started. SearchBooks may return without searching; the hit is merged and the book
  // opened all the same.
  SearchBooks(bookName, flag, controlId);
  SearchHitRecord hit;
  hit.Source = kServiceSourceName;
  hit.BookId = bookId;
  hit.PageUrl = rule.BookPageUrlTemplate;
  ReplaceAll(hit.PageUrl, kBookIdPlaceholder, bookId.c_str());
  hit.SiteTitle = BookshelfDb::Instance().GetSourceSiteTitle(kServiceSourceName);
  hit.Title = bookName;
  hit.Author.clear();
  hit.LatestChapterTitle = lastChapter;
  hit.Keyword = keyword_;
  // The hit is made from the list's own data and merged before the book is opened, so opening does
  // not wait for a search reply.
  MergeSearchHit(hit);
  openOrigin_ = 1;
  OpenBookForReading(kServiceSourceName, bookId);
}

}  // namespace lumvel
