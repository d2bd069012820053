/*
 * Builds the update notice from the version, extra text and changes, shows it modally and reports
 * whether the reader accepted.
 */
#include "ui/dialogs/UpdateDialog.h"

namespace lumvel {

namespace {

constexpr wchar_t kVersionLead[] = L"发现新版本 ";
constexpr wchar_t kExtraLead[] = L"\n\n";
constexpr wchar_t kChangesLead[] = L"\n\n更新内容：\n";

}  // namespace

UpdateDialog::UpdateDialog() : FamilyDialog(L"UpdateDialog.xml", false) {}

std::wstring UpdateDialog::FormatMessage(const std::wstring& version, const std::wstring& extra,
                                         const std::wstring& changes) {
  std::wstring text = kVersionLead + version;
  // An empty part drops its lead too. Version 2.1 with only changes A and B gives the version, a
  // blank line, the heading, A and B.
  if (!extra.empty()) text += kExtraLead + extra;
  if (!changes.empty()) text += kChangesLead + changes;
  // The change list ends every line with "\r\n".
  std::wstring clean;
  clean.reserve(text.size());
  for (wchar_t c : text) {
    if (c != L'\r') clean += c;
  }
  while (!clean.empty() && clean.back() == L'\n') clean.pop_back();
  // Line breaks at the end are gone by now, so the notice has no blank tail.
  return clean;
}

bool ShowUpdateDialog(const std::wstring& version, const std::wstring& extra,
                      const std::wstring& changes, UiWindow& owner) {
  UpdateDialog dialog;
  // The owner's title is the program's.
  if (dialog.Create(owner.GetHandle(), owner.GetTitle(), kDialogStyle, 0) == 0) return false;
  FamilyDialog::SetText(dialog, UpdateDialog::FormatMessage(version, extra, changes));
  dialog.ShowModal();
  return dialog.ok;
}

}  // namespace lumvel
