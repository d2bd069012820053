#pragma once

// The settings dialog (layout SettingsDialog.xml): start with the desktop,
// the close button, the boss key, reminders, the storage folder and the
// cache limit, update checks; pages chosen by the tabs on its left.
//
// Modal use as the message dialogs (FamilyDialog.h), with the bookshelf
// window as parent and as `shelf`. The controls show the stored values;
// nothing is stored until Apply (or OK while Apply is enabled). Applying
// checks the number fields first and stores nothing, with a message, while
// one is not a number. A changed boss key goes through the bookshelf
// window's RegisterToggleHotkey and is stored only when it could be bound.
// The storage folder is not stored here: after the dialog the caller reads
// GetStorageFolder ("" when nothing was applied) and moves the books.
//
// The check-now buttons run the bookshelf window's own updater for the
// update description alone, with this dialog as its listener until that
// check ends (a check already under way is waited for first). An offer is
// shown with the update notice; accepted, it opens only an https page on the
// service's updates or site base, and an offer to download ends the program.
// No offer: a message. Destroying the dialog waits for its check to end.

#include <cstdint>
#include <mutex>
#include <string>

#include "cloud/OnlineUpdater.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

class ShelfWindow;

enum class SettingsControl : int32_t {
  CloseButton = 100,
  Pages = 101,  // the page stack
  FirstTab = 102,  // 102..105, one per page
  GeneralPage = 106,
  RemindersPage = 107,
  StoragePage = 108,
  UpdatesPage = 109,
  DefaultsButton = 110,
  OkButton = 111,
  CancelButton = 112,
  ApplyButton = 113,
  StartWithDesktop = 114,
  HotkeyF9Button = 115,
  CloseToTray = 116,
  CloseEnds = 117,
  StartPage = 118,
  Interval = 119,
  Level = 120,
  Count = 121,
  ShowNews = 122,
  NotifyUpdates = 123,
  ConfirmExit = 124,
  CheckAtStart = 125,
  CheckByDays = 126,
  CheckDays = 127,
  DownloadPageButton = 128,
  CheckNowButton = 129,  // the release
  CheckNowVariantButton = 130,  // the test release
  Folder = 131,
  FreeSpace = 132,
  BrowseButton = 133,
  OpenFolderButton = 134,
  AutoCacheCheck = 135,
  CacheLimit = 136,
  CleanCacheButton = 137,
  Hotkey = 138,
  HotkeyNote = 139,
};

class SettingsDialog : public UiWindow, public UpdaterListener {
 public:
  explicit SettingsDialog(ShelfWindow* shelf);
  ~SettingsDialog() override;
  std::wstring GetWindowClassName() const override { return L"LumvelSettingsDialog"; }

  // The folder text at the last apply; "" until then.
  const std::wstring& GetStorageFolder() const { return storageFolder_; }

  // The free-space text for `freeBytes`: the largest unit of which there is
  // at least one (GB, MB, KB, bytes), whole units.
  static std::wstring FormatFreeSpace(uint64_t freeBytes);

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;
  intptr_t OnTimer(UiMessage& message, bool& handled) override;
  intptr_t HandleCustomMessage(UiMessage& message, bool& handled) override;

  // UpdaterListener (the updater's worker thread): hand over to the
  // user-interface thread.
  void OnNoUpdate() override;
  void OnUpdateOffer(int32_t code, const std::wstring& text, const UpdateInfo& info) override;

 private:
  void Init();
  void LoadSettings();
  // False, with a message and nothing stored, while a number field is not a number.
  bool ApplySettings();
  void RestoreDefaults();
  void ShowPage(int32_t index);
  void ShowFreeSpace();
  void PickFolder();
  void OpenFolder();
  void CleanCache();
  void OnClick(int32_t id);
  void CheckNow(bool variant);
  // Starts the wanted check once no check of the updater runs; ends ours
  // (the bookshelf window listens again) once it has run.
  void PollCheck();
  // Waits for our check to end and gives the updater back.
  void EndCheck();
  void EnableUpdateButtons(bool enable);
  void ShowUpdateOffer();
  void EnableApply();
  void SetChecked(SettingsControl id, bool on);
  bool IsChecked(SettingsControl id);
  void SelectRow(SettingsControl id, int32_t row);
  int32_t SelectedRow(SettingsControl id);
  void SetText(SettingsControl id, const std::wstring& text);
  std::wstring GetText(SettingsControl id);

  ShelfWindow* shelf_;
  std::wstring storageFolder_;
  int32_t hotkeyKey_ = 0;  // the stored boss key as read at opening
  int32_t hotkeyFlags_ = 0;
  bool initialised_ = false;
  bool checkWanted_ = false;  // a check-now waits for the updater
  bool wantedVariant_ = false;
  bool checking_ = false;  // our check runs with this dialog as listener
  UpdaterListener* shelfListener_ = nullptr;
  bool shelfDescriptionOnly_ = false;
  bool shelfReport_ = false;
  std::mutex offerLock_;
  UpdateInfo offer_;  // the last offer, under offerLock_
};

}  // namespace lumvel
