#pragma once

// AddToShelfDialog: the modal dialog through which the reading window puts
// its book on the bookshelf (layout AddToShelfDialog.xml). The reader keeps
// the book in an existing group (list 105, the default entry first) or types
// a new group's name (edit 104); the add button stores the group through the
// group store, stamps the book, marks it on the shelf and files it under the
// group, then tells the listener and shows the confirmation. The dialog
// stays open until the reader closes it.
//
// Use: construct on the stack, SetListener, Create with the reading window
// as parent, the application title and kDialogStyle, ShowModal, read
// IsAdded / CreatedGroup, destroy. User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Records.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

class ReaderBrowserHost;

enum class AddToShelfControl : int32_t {
  CloseButton = 100,
  FormPanel = 101,  // shown until the book is added
  Cover = 102,
  Title = 103,
  NewGroupEdit = 104,
  GroupList = 105,
  NewGroupButton = 106,       // switches to a new group
  ExistingGroupButton = 107,  // switches back to the existing groups
  DonePanel = 108,            // shown once the book is added
  AddButton = 109,
  CloseButtonB = 110,
  CancelButton = 111,
  BackButton = 112,
  FinishButton = 113,  // shown once the book is added
  Confirmation = 114,
  ErrorText = 115,  // why the book could not be added
};

// What ErrorText shows when a write failed (a full group list shows
// kGroupLimitText).
inline constexpr wchar_t kAddToShelfFailedText[] = L"未能加入书架，请稍后再试。";

class AddToShelfDialog : public UiWindow {
 public:
  // The book (source name and key), the title shown and the cover picture
  // (an image description; "" for the default cover).
  AddToShelfDialog(std::wstring source, std::wstring bookKey, std::wstring title,
                   std::wstring cover);

  std::wstring GetWindowClassName() const override { return L"LumvelAddShelf"; }
  static const wchar_t* LayoutName() { return L"AddToShelfDialog.xml"; }

  // Told (operation 2, NoteBookOpened) once the book is on the shelf; not
  // owned; null for nobody.
  void SetListener(ReaderBrowserHost* listener) { listener_ = listener; }
  // The book was put on the shelf: every write completed and the database
  // holds it on the shelf. False after a failed write (the dialog said so).
  bool IsAdded() const { return added_; }
  // The reader is typing a new group's name.
  bool IsNewGroupMode() const { return newGroupMode_; }
  // A group was stored by this dialog (also when adding the book failed
  // afterwards).
  bool CreatedGroup() const { return groupCreated_; }
  // The entries of list 105: the default group first, then the stored
  // groups, highest order first.
  const std::vector<ShelfGroup>& GetGroups() const { return groups_; }
  const std::wstring& GetCover() const { return cover_; }

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;

 private:
  void InitDialog();
  void FillGroupList();
  void OnClick(int32_t id);
  void SetNewGroupMode(bool on);
  // The add button: the group, then the book; a failure is shown and
  // leaves the dialog as it was.
  void AddBook();
  // The group the book goes into; false (with the reason shown) when it
  // cannot be had.
  bool ChooseGroupName(std::wstring& name);
  // The book's writes, the shelf mark last; true when all completed and the
  // book is on the shelf.
  bool StoreOnShelf(const std::wstring& groupName);
  void ShowFailure(const std::wstring& text);
  void SetControlVisible(AddToShelfControl id, bool visible);

  std::wstring source_;
  std::wstring bookKey_;
  std::wstring title_;
  std::wstring cover_;
  bool newGroupMode_ = false;
  bool added_ = false;
  bool groupCreated_ = false;
  ReaderBrowserHost* listener_ = nullptr;
  std::vector<ShelfGroup> groups_;
};

}  // namespace lumvel
