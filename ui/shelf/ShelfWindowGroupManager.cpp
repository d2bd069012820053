// The group manager dialog of the bookshelf window. Its rename, delete and
// moves are the window's own group commands, run on the group the dialog
// chose, so that both roads change groups alike.

#include "ui/dialogs/GroupManagerDialog.h"
#include "ui/kit/UiApplication.h"
#include "ui/shelf/ShelfTexts.h"
#include "ui/shelf/ShelfWindow.h"

namespace lumvel {

void ShelfWindow::OpenGroupManager() {
  // The window's commands act on the selected entry of its group list:
  // the dialog's group is selected there for the command, and the list is
  // built again afterwards, which selects the entry of the task filter.
  auto onGroup = [this](void (ShelfWindow::*command)()) {
    return [this, command](const std::wstring& name) {
      RefreshGroupList();
      auto* list = Find<UiContainer>(ShelfControl::GroupList);
      if (list == nullptr) return;
      // The two built-in entries come first; stored groups follow.
      for (int32_t i = 2; i < list->GetCount(); ++i) {
        UiControl* entry = list->GetItemAt(i);
        if (entry->GetText() != name) continue;
        entry->Select(true, false);
        (this->*command)();
        break;
      }
      RefreshGroupList();
    };
  };
  GroupManagerCommands commands;
  commands.rename = onGroup(&ShelfWindow::RenameGroup);
  commands.remove = onGroup(&ShelfWindow::DeleteGroup);
  commands.moveUp = onGroup(&ShelfWindow::MoveGroupUp);
  commands.moveDown = onGroup(&ShelfWindow::MoveGroupDown);
  GroupManagerDialog dialog(std::move(commands));
  std::wstring title = UiApplication::Instance().GetString(kStringAppTitle);
  if (title.empty()) title = GetTitle();
  if (dialog.Create(GetHandle(), title, kDialogStyle, 0) == 0) return;
  questionParent_ = dialog.GetHandle();
  dialog.ShowModal();
  questionParent_ = 0;
  if (!dialog.changed) return;
  RefreshGroupList();
  ReloadTaskList();
  RefillBookLists();
}

}  // namespace lumvel
