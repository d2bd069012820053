/*
 * Each dialog call first offers its question to the uitest hook, and when the hook answers, no GTK
 * dialog is made. Otherwise an OwnerLock disables the owner, the dialog is created with the owner
 * as its parent and run in a nested main loop, and the answer is turned into wide paths or a
 * button id. Both pickers end in RunChooser, which runs the chooser and also releases it. Handlers
 * can run during that loop, so the owner is kept as a handle and looked up again when it is
 * enabled.
 */
#include "ui/kit/CommonDialogs.h"

#include <gtk/gtk.h>

#include <cwctype>

#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"
#include "ui/kit/TestSeams.h"
#include "ui/kit/UiWindow.h"

namespace lumvel {

namespace {

// Keeps empty parts, so n separators give n + 1 parts: "a||b" gives "a", "" and "b", and an empty
// text gives one empty part. ParseFileFilter needs this to keep names and pattern lists paired.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
    if (at == std::wstring::npos) break;
    start = at + 1;
  }
  return parts;
}

// Null when the handle finds no window; the dialog then has no parent.
GtkWindow* GtkOwner(UiWindowHandle owner) {
  UiWindow* window = UiWindow::FromHandle(owner);
  return window ? window->GetGtkWindow() : nullptr;
}

// Disables the owner while a dialog runs, as a modal window does.
class OwnerLock {
 public:
  explicit OwnerLock(UiWindowHandle owner) : owner_(owner) {
    if (UiWindow* window = UiWindow::FromHandle(owner_)) window->EnableWindow(false);
  }
  // Looks the handle up afresh rather than keeping a pointer: the window may be destroyed while
  // the dialog runs, and then there is nothing to enable.
  ~OwnerLock() {
    if (UiWindow* window = UiWindow::FromHandle(owner_)) window->EnableWindow(true);
  }

 private:
  UiWindowHandle owner_;
};

// Takes over the caller's reference to `chooser` and drops it before returning, so the caller must
// not touch the chooser afterwards. Any response other than accept gives an empty list.
std::vector<std::wstring> RunChooser(GtkFileChooserNative* chooser,
                                     const std::wstring& initialFolder) {
  // A folder that no longer exists is passed over, which leaves the starting place to the chooser.
  if (!initialFolder.empty() && FolderExists(initialFolder)) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser),
                                        PathToNative(initialFolder).c_str());
  }
  std::vector<std::wstring> paths;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser));
    for (GSList* item = files; item; item = item->next) {
      paths.push_back(PathFromNative(static_cast<const char*>(item->data)));
      // Each name is a separate allocation of the list's receiver; g_slist_free below frees only
      // the links.
      g_free(item->data);
    }
    g_slist_free(files);
  }
  g_object_unref(chooser);
  return paths;
}

}  // namespace

std::vector<UiFileFilter> ParseFileFilter(const std::wstring& text) {
  std::vector<UiFileFilter> filters;
  if (text.empty()) return filters;
  const std::vector<std::wstring> parts = Split(text, L'|');
  // Steps over name and pattern list together; the bound drops a last name that has no partner.
  // "Books|*.txt|All" has three parts: i = 0 makes a filter, and i = 2 stops because 3 < 3 is
  // false.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    UiFileFilter filter{parts[i], {}};
    for (const std::wstring& pattern : Split(parts[i + 1], L';')) {
      // A stray ";" as in "*.txt;" leaves an empty part, which is no pattern.
      if (!pattern.empty()) filter.patterns.push_back(pattern);
    }
    if (!filter.name.empty() && !filter.patterns.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

std::wstring ShowFolderPicker(UiWindowHandle owner, const std::wstring& initialFolder,
                              const std::wstring& title) {
  std::vector<std::wstring> paths;
  if (!uitest::detail::AnswerPicker(title, paths)) {
    OwnerLock lock(owner);
    GtkFileChooserNative* chooser =
        gtk_file_chooser_native_new(WideToUtf8(title).c_str(), GtkOwner(owner),
                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    paths = RunChooser(chooser, initialFolder);
  }
  return paths.empty() ? std::wstring() : paths.front();
}

std::vector<std::wstring> ShowOpenFilePicker(UiWindowHandle owner, const std::wstring& title,
                                             const std::wstring& filter,
                                             const std::wstring& initialFolder, bool multiple) {
  std::vector<std::wstring> paths;
  if (uitest::detail::AnswerPicker(title, paths)) {
    // The hook may hand over several paths, so the single-file promise is enforced here as well.
    if (!multiple && paths.size() > 1) paths.resize(1);
    return paths;
  }
  // Lives to the end of the function, so the owner is enabled only after RunChooser has returned.
  OwnerLock lock(owner);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      WideToUtf8(title).c_str(), GtkOwner(owner), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  for (const UiFileFilter& entry : ParseFileFilter(filter)) {
    GtkFileFilter* gtkFilter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtkFilter, WideToUtf8(entry.name).c_str());
    for (const std::wstring& pattern : entry.patterns) {
      gtk_file_filter_add_pattern(gtkFilter, WideToUtf8(pattern).c_str());
      // Patterns match ignoring case, as the desktop the program came from did.
      std::wstring upper = pattern;
      for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
      // A pattern without lower-case letters, such as "*.*", equals its upper-case form and is not
      // added twice.
      if (upper != pattern) gtk_file_filter_add_pattern(gtkFilter, WideToUtf8(upper).c_str());
    }
    // The chooser takes ownership of the filter, hence no unref here.
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), gtkFilter);
  }
  return RunChooser(chooser, initialFolder);
}

int32_t UiMessageBox(UiWindowHandle owner, const std::wstring& text, const std::wstring& caption,
                     uint32_t flags) {
  int32_t result = kIdCancel;
  if (uitest::detail::AnswerMessageBox(text, caption, flags, result)) return result;
  // The low four bits choose the buttons and the next four the icon: 0x34 splits into 0x04 and
  // 0x30. Values not matched below fall back to an OK button and the information icon.
  const uint32_t buttons = flags & 0x0F;
  const uint32_t icon = flags & 0xF0;
  const GtkMessageType type = icon == kMbIconHand       ? GTK_MESSAGE_ERROR
                              : icon == kMbIconQuestion ? GTK_MESSAGE_QUESTION
                              : icon == kMbIconWarning  ? GTK_MESSAGE_WARNING
                                                        : GTK_MESSAGE_INFO;
  const GtkButtonsType gtkButtons = buttons == kMbOkCancel ? GTK_BUTTONS_OK_CANCEL
                                    : buttons == kMbYesNo  ? GTK_BUTTONS_YES_NO
                                                           : GTK_BUTTONS_OK;
  OwnerLock lock(owner);
  // The text goes in as an argument of "%s", so a percent sign in it is shown instead of being
  // read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(GtkOwner(owner), GTK_DIALOG_MODAL, type, gtkButtons,
                                             "%s", WideToUtf8(text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), WideToUtf8(caption).c_str());
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  // gtk_dialog_run leaves the dialog in existence, so it has to be destroyed here.
  gtk_widget_destroy(dialog);
  switch (response) {
    case GTK_RESPONSE_OK:
      return kIdOk;
    case GTK_RESPONSE_YES:
      return kIdYes;
    case GTK_RESPONSE_NO:
      return kIdNo;
    default:
      // Reached by the Cancel button as well as by closing the box, since GTK reports these with
      // other response codes.
      return buttons == kMbOk ? kIdOk : buttons == kMbYesNo ? kIdNo : kIdCancel;
  }
}

}  // namespace lumvel
