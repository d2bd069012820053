#pragma once

// The desktop's standard dialogs: the folder picker and the open-file
// picker (GtkFileChooserNative, so a portal or the desktop's own dialog
// shows), and message boxes (GTK message dialogs). Each runs modally on the
// user-interface thread; the owner window is disabled meanwhile.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/UiDefs.h"

namespace lumvel {

// The chosen folder, or "" when the user cancelled.
std::wstring ShowFolderPicker(UiWindowHandle owner, const std::wstring& initialFolder = L"",
                              const std::wstring& title = L"");

// One filter of an open-file picker: a name and its patterns.
struct UiFileFilter {
  std::wstring name;
  std::vector<std::wstring> patterns;  // "*.txt"
};

// Filters from a text of alternating names and pattern lists, separated by
// "|" ("Books|*.txt;*.epub|All files|*.*"); a name without patterns is
// dropped.
std::vector<UiFileFilter> ParseFileFilter(const std::wstring& text);

// The chosen files (at most one unless `multiple`), or none when cancelled.
std::vector<std::wstring> ShowOpenFilePicker(UiWindowHandle owner, const std::wstring& title,
                                             const std::wstring& filter,
                                             const std::wstring& initialFolder, bool multiple);

// A message box: `flags` combine the buttons (kMbOk, kMbOkCancel, kMbYesNo)
// and an icon (kMbIcon*). Returns the button chosen (kIdOk, kIdCancel,
// kIdYes, kIdNo); closing the box counts as Cancel (No for yes/no boxes, OK
// for OK-only boxes).
int32_t UiMessageBox(UiWindowHandle owner, const std::wstring& text, const std::wstring& caption,
                     uint32_t flags);

}  // namespace lumvel
