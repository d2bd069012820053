#pragma once

// ReadingAppearanceDialog: the modal dialog in which the reader picks the
// look of the reading window's reading page while looking at it (layout
// ReadingAppearanceDialog.xml): a colour theme, a text colour, a background
// colour or picture, the line spacing and the text width. Every choice is
// stored and put on the page at once through the apply operations of
// ReadingAppearance.h, and the reading window's theme options follow.
//
// Leaving: the keep button stores a new settings revision and uploads the
// settings. The close buttons and the window's own close (its caption's
// button) ask, once something was changed, whether to keep the changes:
// kept as above, or every value the dialog found when it opened goes back
// to the database and the page, with the opening revision, and that is
// uploaded. Nothing changed: the dialog closes without asking.
//
// Use: construct on the stack with the reading window, Create with the
// reading window as parent, the application title and kDialogStyle,
// ShowModal, destroy. User-interface thread only.

#include <cstdint>
#include <string>

#include "ui/kit/UiWindow.h"

namespace lumvel {

class ReaderBrowser;
class ReaderWindow;
class UiOption;

enum class ReadingAppearanceControl : int32_t {
  CloseButton = 100,
  KeepButton = 101,
  CloseButtonB = 102,
  PictureText = 103,  // the picture's path, or kThemeBackgroundText
  PictureButton = 104,
  TextWidthList = 105,
  LineSpacingList = 106,
  // The seven themes, in this order: 107, 108, 109, 110, 368, 111, 112.
  FirstTheme = 107,
  FifthTheme = 368,
  FirstTextColour = 113,  // to 119
  DefaultTextColour = 118,
  FirstSwatch = 120,  // to 161
  LastSwatch = 161,
};

// The option groups of the layout.
inline constexpr wchar_t kAppearanceThemeGroup[] = L"101";
inline constexpr wchar_t kAppearanceSwatchGroup[] = L"102";
inline constexpr wchar_t kAppearanceTextColourGroup[] = L"103";
// What 103 shows while a theme gives the background.
inline constexpr wchar_t kThemeBackgroundText[] = L"使用主题背景";
// The question asked when changes are left without the keep button.
inline constexpr wchar_t kKeepAppearanceQuestion[] = L"是否保留对阅读外观的修改？";

class ReadingAppearanceDialog : public UiWindow {
 public:
  // `reader` (not owned) opens the dialog and outlives it.
  explicit ReadingAppearanceDialog(ReaderWindow& reader);

  std::wstring GetWindowClassName() const override { return L"LumvelReadingAppearance"; }
  static const wchar_t* LayoutName() { return L"ReadingAppearanceDialog.xml"; }

  // The colour text of a 32-bit ARGB colour: "#AARRGGBB".
  static std::wstring ColourText(uint32_t argb);
  // The theme option ids in the layout's order.
  static const int32_t* ThemeIds();

  // Something was applied since the dialog opened.
  bool IsDirty() const { return dirty_; }
  // How the dialog was left: the changes kept, or the opening look restored.
  bool Kept() const { return kept_; }
  bool Restored() const { return restored_; }

 protected:
  intptr_t OnCreate(UiMessage& message, bool& handled) override;
  // The window's own close goes the way of the close buttons.
  intptr_t OnSysCommand(UiMessage& message, bool& handled) override;
  void Notify(NotifyEvent& event) override;

 private:
  void Init();
  void OnOptionSelected(UiOption& option);
  void OnRowChosen(int32_t listId, int32_t index);
  void ChoosePicture();
  // The keep button.
  void KeepAndClose();
  // The close buttons and the window's close: asks when dirty.
  void Leave();
  // The opening values back on the page and in the database.
  void RestoreOpeningLook(ReaderBrowser& page);
  // Deselects the selected option of `group`, without notifying.
  void Deselect(const wchar_t* group);
  UiControl* Find(int32_t id) { return GetPaintManager().FindControl(id); }

  ReaderWindow& reader_;
  std::wstring theme_;
  std::wstring backgroundColor_;
  std::wstring backgroundImage_;
  std::wstring fontColor_;
  std::wstring lineSpacing_;
  std::wstring textWidth_;
  std::wstring revision_;
  bool dirty_ = false;
  bool filling_ = true;
  bool leaving_ = false;
  bool kept_ = false;
  bool restored_ = false;
};

}  // namespace lumvel
