#pragma once

// The group manager (layout GroupManagerDialog.xml): the stored bookshelf
// groups, highest order first, each with the number of shelf books in it,
// and the buttons that add, rename, delete and reorder them.
//
// Modal use as the message dialogs (FamilyDialog.h); afterwards `changed`
// says whether a group was stored, renamed, deleted or moved, and the owner
// reloads its own group list. A new group goes through StoreGroupByName
// (the one group limit, kMaxGroups); the other changes are the owner's own
// group operations (GroupManagerCommands), so that the dialog and the
// owner's group list change groups alike: at once in the database and in
// the sync queue. The list is read again from the database after each one.
// User-interface thread.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Records.h"
#include "ui/kit/LayoutBuilder.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

enum class GroupManagerControl : int32_t {
  CloseButton = 100,
  List = 101,
  AddButton = 102,
  RenameButton = 103,
  DeleteButton = 104,
  UpButton = 105,
  DownButton = 106,
  DoneButton = 107,
};

// The owner's operations on the stored group named `name`. An empty one
// leaves its button without effect.
struct GroupManagerCommands {
  // Asks for the new name and renames the group; its books follow it.
  std::function<void(const std::wstring& name)> rename;
  // Deletes the group (the dialog lets only an empty group come here).
  std::function<void(const std::wstring& name)> remove;
  // Moves the group above the one before it / below the one after it.
  std::function<void(const std::wstring& name)> moveUp;
  std::function<void(const std::wstring& name)> moveDown;
};

// One group of the list: its name (a selectable entry of the list's option
// group) and its book count.
class GroupRow : public UiHorizontalLayout {
 public:
  GroupRow(ShelfGroup group, int32_t bookCount);
  std::wstring GetClassName() const override { return L"GroupRow"; }
  void DoInit() override;
  bool IsSelected() const override;
  void Select(bool selected, bool notify = true) override;

  const ShelfGroup& GetGroup() const { return group_; }
  int32_t GetBookCount() const { return bookCount_; }
  UiOption* GetNameEntry() const { return name_; }
  UiLabel* GetCountText() const { return count_; }
  // The count's colour follows the name entry's selection.
  void ShowSelection();

 private:
  ShelfGroup group_;
  int32_t bookCount_;
  UiOption* name_ = nullptr;
  UiLabel* count_ = nullptr;
};

// The list of GroupRows, filled from the database.
class GroupListView : public UiVerticalLayout {
 public:
  std::wstring GetClassName() const override { return L"GroupListView"; }
  void DoInit() override;
  // Every row again from the stored groups and the shelf books; a book
  // counts for the first group of its name only, one of no group nowhere.
  void Fill();
  GroupRow* GetRow(int32_t index) const;
  // The selected row's index; -1 when none is selected.
  int32_t GetSelectedIndex() const;
  // Selects the row of group `name`; false when there is none.
  bool SelectByName(const std::wstring& name);
};

class GroupManagerDialog : public UiWindow, public CreateControlCallback {
 public:
  explicit GroupManagerDialog(GroupManagerCommands commands = {});
  std::wstring GetWindowClassName() const override { return L"LumvelGroupManagerDialog"; }
  UiControl* CreateControl(const std::wstring& className) override;
  GroupListView* GetList();

  bool changed = false;

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;

 private:
  void AddGroup();
  // Runs `command` on the selected row's group; the list is then filled
  // again and `changed` set when the stored groups differ.
  void RunOnSelected(const std::function<void(const std::wstring&)>& command,
                     const wchar_t* noSelectionText, int32_t selectOffset);
  void DeleteGroup();
  void ShowMessage(const std::wstring& text, const std::wstring& caption);

  GroupManagerCommands commands_;
};

}  // namespace lumvel
