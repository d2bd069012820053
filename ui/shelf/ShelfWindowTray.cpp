// The tray icon, the menus and the settings road.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "foundation/FolderMove.h"
#include "foundation/Records.h"
#include "foundation/Settings.h"
#include "foundation/StringUtil.h"
#include "sources/SiteRuleStore.h"
#include "ui/dialogs/FolderCopyWindow.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/kit/TrayIcon.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiMenu.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"
#include "ui/shelf/TaskListView.h"

namespace lumvel {

namespace {

// The desktop's name of the program and of its installed hicolor icon
// (the build's application id).
constexpr wchar_t kTrayAppId[] = L"" LUMVEL_APP_ID;
constexpr wchar_t kTrayIconName[] = L"" LUMVEL_APP_ID;
constexpr wchar_t kTrayMenuLayout[] = L"ShelfTrayMenu.xml";
constexpr wchar_t kGroupMenuLayout[] = L"ShelfGroupMenu.xml";
constexpr wchar_t kTaskMenuLayout[] = L"ShelfTaskMenu.xml";

// The mouse messages of the tray notification.
constexpr intptr_t kTrayLeftButtonDown = 0x0201;
constexpr intptr_t kTrayRightButtonDown = 0x0204;


// The move-to-group items.
constexpr uint32_t kGroupItemTextColor = 0xFF383838;
constexpr uint32_t kGroupItemHotTextColor = 0xFFFEFFFF;
constexpr int32_t kGroupItemHeight = 22;
constexpr int32_t kGroupItemImage = 156;
constexpr int32_t kGroupItemExtraWidth = 60;

// The storage folder: what is cut from the end of a chosen folder.
constexpr wchar_t kFolderTrim[] = L" \t\r\n/\\";
constexpr wchar_t kFolderBlanks[] = L" \t\r\n";
constexpr wchar_t kMoveTitle[] = L"更改存储目录";
constexpr wchar_t kMoveQuestion[] = L"要把已下载的书籍移动到新的存储目录吗？";

// The application's title, or the window's while the program has none.
std::wstring CaptionOf(const UiWindow& window) {
  std::wstring title = UiApplication::Instance().GetString(kStringAppTitle);
  return title.empty() ? window.GetTitle() : title;
}

// Two storage folders name the same place: equal ignoring case (a folder on
// a case-blind file system is one folder under both spellings), or one
// folder once links, "." and ".." are resolved.
bool SameFolder(const std::wstring& a, const std::wstring& b) {
  if (CompareNoCase(a, b) == 0) return true;
  const std::wstring canonicalA = CanonicalFolderPath(a);
  return !canonicalA.empty() && canonicalA == CanonicalFolderPath(b);
}

}  // namespace

bool ShelfWindow::AddTrayIcon() {
  if (tray_ && tray_->IsAdded()) return true;
  auto menu = std::make_unique<UiMenuWindow>();
  if (!menu->Create(GetHandle(), kSkinResourceId, kTrayMenuLayout)) return false;
  tray_ = std::make_unique<TrayIcon>();
  // Linux trays give no clicks to the program: the indicator's activate
  // item is the left click.
  if (!tray_->Add(kTrayAppId, kTrayIconName, CaptionOf(*this), std::move(menu), kCmdTrayShow)) {
    tray_.reset();
    return false;
  }
  return true;
}

void ShelfWindow::RemoveTrayIcon() {
  if (tray_) tray_->Remove();
  tray_.reset();
}

void ShelfWindow::OnTrayNotify(intptr_t mouseMessage) {
  if (mouseMessage == kTrayLeftButtonDown) {
    ShowWindow(true, false);
    SetForeground();
  } else if (mouseMessage == kTrayRightButtonDown) {
    if (!IsEnabled()) return;  // a modal dialog is open
    SetForeground();
    if (UiMenuWindow* menu = CreateContextMenu(kTrayMenuLayout)) {
      menu->Show(UiApplication::Instance().GetCursorPos());
    }
  }
}

UiMenuWindow* ShelfWindow::CreateContextMenu(const wchar_t* layoutName) {
  contextMenu_.reset();
  auto menu = std::make_unique<UiMenuWindow>();
  if (!menu->Create(GetHandle(), kSkinResourceId, layoutName)) return nullptr;
  contextMenu_ = std::move(menu);
  return contextMenu_.get();
}

void ShelfWindow::ShowContextMenu(NotifyEvent& event) {
  UiControl* sender = event.sender;
  if (sender == nullptr) return;
  const UiRect window = GetWindowRect();
  const UiPoint point{window.left + event.point.x, window.top + event.point.y};
  if (auto* entry = sender->As<UiOption>(); entry && sender->GetTypeId() == kTypeOption) {
    if (entry->GetGroup() != kGroupEntryOptionGroup) return;
    const std::wstring name = entry->GetText();
    if (name == kGroupAll || name == kGroupLocal) return;
    UiMenuWindow* menu = CreateContextMenu(kGroupMenuLayout);
    if (menu == nullptr) return;
    contextGroup_ = sender;
    menu->Show(point);
    return;
  }
  if (sender->Cast(kTypeTaskRow) == nullptr) return;
  UiMenuWindow* menu = CreateContextMenu(kTaskMenuLayout);
  if (menu == nullptr) return;
  contextTask_ = sender;
  contextSource_.clear();
  contextKey_.clear();
  if (auto* task = dynamic_cast<TaskRow*>(sender)) {
    contextSource_ = task->GetBook().Source;
    contextKey_ = task->GetBook().BookId;
  }
  if (UiMenuItem* move = menu->FindItem(kCmdTaskMoveMenu)) {
    std::vector<ShelfGroup> groups;
    BookshelfDb::Instance().LoadGroups(groups);
    const size_t count =
        std::min(groups.size(), static_cast<size_t>(kCmdMoveToGroupLast - kCmdMoveToGroupFirst + 1));
    // A book in no group of its own has none to leave.
    const bool enabled = TaskRowGroupName(sender) != kGroupLocal && count > 0;
    move->SetEnabled(enabled);
    if (enabled) {
      int32_t width = 0;
      for (size_t i = 0; i < count; ++i) {
        width = std::max(width, GetPaintManager().MeasureText(groups[i].Name));
      }
      for (size_t i = 0; i < count; ++i) {
        auto* item = new UiMenuItem(kCmdMoveToGroupFirst + static_cast<int32_t>(i), groups[i].Name);
        item->SetTextColor(kGroupItemTextColor);
        item->SetHotTextColor(kGroupItemHotTextColor);
        item->SetFixedHeight(kGroupItemHeight);
        item->SetAttribute(L"image", ImageDescription(kGroupItemImage));
        item->SetFixedWidth(width + kGroupItemExtraWidth);
        move->Add(item);
      }
    }
  }
  menu->Show(point);
}

std::wstring ShelfWindow::TaskRowGroupName(UiControl* row) const {
  if (row == nullptr) return {};
  if (auto* task = dynamic_cast<TaskRow*>(row)) return task->GetBook().GroupId;
  // Other rows keep a book's group as their "group" attribute.
  return row->GetCustomAttribute(L"group");
}

intptr_t ShelfWindow::OnCommand(UiMessage& message, bool& handled) {
  handled = false;
  const int32_t id = static_cast<int32_t>(message.wParam & 0xFFFF);
  switch (id) {
    case kCmdTrayShow:
      ShowWindow(true, false);
      SetForeground();
      break;
    case kCmdTraySettings:
      ShowWindow(true, false);
      SetForeground();
      OpenSettings();
      break;
    case kCmdTrayQuit:
      SetQuitting(true);
      Close();
      break;
    case kCmdTaskOpen:
      OpenTaskRowBook();
      break;
    case kCmdTaskExport:
      ExportTaskRowBook();
      break;
    case kCmdTaskRemove:
      RemoveTaskRowBook();
      break;
    case kCmdGroupUp:
      MoveGroupUp();
      break;
    case kCmdGroupDown:
      MoveGroupDown();
      break;
    case kCmdGroupDelete:
      DeleteGroup();
      break;
    case kCmdGroupRename:
      RenameGroup();
      break;
    case kCmdAccountPage:
      ShowAccountPage();
      break;
    case kCmdAccountPageB:
      ShowAccountPageB();
      break;
    case kCmdSignOut:
      SignOut();
      break;
    case kCmdAccountPageC:
      ShowAccountPageC();
      break;
    default:
      if (id >= kCmdMoveToGroupFirst && id <= kCmdMoveToGroupLast) {
        MoveBookToGroup(id - (kCmdMoveToGroupFirst - 1));
      }
      break;
  }
  return 0;
}

void ShelfWindow::OpenSettings() {
  const std::wstring folder = RunSettingsDialog();
  if (folder.empty()) return;
  MoveStorageFolder(folder);
}

std::wstring ShelfWindow::RunSettingsDialog() {
  SettingsDialog dialog(this);
  if (dialog.Create(GetHandle(), CaptionOf(*this), kDialogStyle, 0) == 0) return {};
  dialog.ShowModal();
  return dialog.GetStorageFolder();
}

void ShelfWindow::MoveStorageFolder(const std::wstring& newFolder) {
  std::wstring target = newFolder;
  TrimLeft(target, kFolderBlanks);
  TrimRight(target, kFolderTrim);
  if (target.empty()) return;
  target += L'/';
  const std::wstring old = AppSettings::Instance().GetDownloadFolder();
  if (SameFolder(target, old)) return;
  const std::wstring caption = CaptionOf(*this);
  MessageDialog question;
  if (question.Create(GetHandle(), caption, kDialogStyle, 0) == 0) return;
  FamilyDialog::SetTitle(question, kMoveTitle);
  FamilyDialog::SetText(question, kMoveQuestion);
  question.ShowModal();
  if (!question.ok) return;
  // No download may write into the old folder while its books move.
  if (jobs_ && jobs_->JobCount() > 0) {
    jobs_.reset();
    jobs_ = std::make_unique<DownloadJobRegistry>(this, &SiteRuleStore::Instance());
  }
  CreateFolderChain(target);
  // The copy window stores the new folder once every book has moved, so a
  // cancelled or failed move leaves the setting on the books' folder.
  FolderCopyWindow copy(old, target);
  if (copy.Create(GetHandle(), caption, kDialogStyle, 0) == 0) return;
  copy.ShowModal();
}

// The commands on the task row whose menu was opened.
void ShelfWindow::OpenTaskRowBook() {
  if (contextSource_.empty() && contextKey_.empty()) return;
  OpenBookForReading(contextSource_, contextKey_);
}

void ShelfWindow::ExportTaskRowBook() {
  if (contextSource_.empty() && contextKey_.empty()) return;
  OpenExportWindow(contextSource_, contextKey_);
}

void ShelfWindow::RemoveTaskRowBook() {
  if (contextSource_.empty() && contextKey_.empty()) return;
  RemoveBook(contextSource_, contextKey_, true, true);
  ReloadTaskList();
}

}  // namespace lumvel
