/*
 * Puts each choice on the reading page and in the database as it is made, so cancelling means
 * undoing. Init reads the stored look and its revision into fields that are not changed
 * afterwards; they are what RestoreOpeningLook and Leave put back. Clicks and list choices arrive
 * through Notify and go to the handlers, which set dirty_ once there is a page to apply to.
 * KeepAndClose and Leave share leaving_, so whichever comes first is the one that runs. Both
 * upload the settings before closing, Leave only after a change.
 */
#include "ui/reader/ReadingAppearanceDialog.h"
#include "ui/shelf/ShelfTexts.h"

#include <cwchar>
#include <iterator>
#include <utility>
#include <vector>

#include "cloud/SyncClient.h"
#include "database/Database.h"
#include "foundation/FileSystem.h"
#include "foundation/Uuid.h"
#include "ui/browser/ReaderBrowser.h"
#include "ui/browser/ReadingAppearance.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/kit/CommonDialogs.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControl.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"
#include "ui/reader/ReaderWindow.h"

namespace lumvel {

namespace {

using Control = ReadingAppearanceControl;

// The ids do not run in sequence, with 368 in fifth place, so the themes are walked through this
// array while text colours and swatches use id ranges. The first entry is also the fallback in
// Init.
constexpr int32_t kThemeIds[] = {107, 108, 109, 110, 368, 111, 112};
constexpr int32_t kTextColourCount = 7;
constexpr wchar_t kPictureFilter[] =
    L"图片文件|*.jpg;*.jpeg;*.png;*.bmp;*.gif;*.webp|所有文件|*.*";
constexpr wchar_t kPictureTitle[] = L"选择背景图片";

BookshelfDb& Db() { return BookshelfDb::Instance(); }

int32_t Id(Control id) { return static_cast<int32_t>(id); }

// The first row of `list` whose value text is `value`; -1 for none.
int32_t FindRow(UiCombo& list, const std::wstring& value) {
  for (int32_t i = 0; i < list.GetCount(); ++i) {
    UiControl* row = list.GetItemAt(i);
    if (row != nullptr && row->GetUserData() == value) return i;
  }
  return -1;
}

}  // namespace

ReadingAppearanceDialog::ReadingAppearanceDialog(ReaderWindow& reader) : reader_(reader) {}

// Eight upper-case hex digits with leading zeros: 0x000A0B0C gives #000A0B0C. Init compares this
// text with the stored background colour, so both have to be written the same way.
std::wstring ReadingAppearanceDialog::ColourText(uint32_t argb) {
  wchar_t buffer[16];
  swprintf(buffer, std::size(buffer), L"#%08X", static_cast<unsigned>(argb));
  return buffer;
}

const int32_t* ReadingAppearanceDialog::ThemeIds() { return kThemeIds; }

intptr_t ReadingAppearanceDialog::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  if (!CreateFromLayout(LayoutName(), nullptr, true)) return -1;
  ResizeToLayout();
  CenterWindow();
  return 0;
}

// Close is marked as handled so that it goes through Leave and its question; other system commands
// are left unmarked.
intptr_t ReadingAppearanceDialog::OnSysCommand(UiMessage& message, bool& handled) {
  if (message.wParam != kScClose) return 0;
  handled = true;
  Leave();
  return 0;
}

void ReadingAppearanceDialog::Notify(NotifyEvent& event) {
  switch (event.type) {
    case kNotifyWindowInit:
      Init();
      break;
    case kNotifyClick:
      if (event.sender == nullptr) break;
      switch (static_cast<Control>(event.sender->GetId())) {
        case Control::KeepButton:
          KeepAndClose();
          break;
        case Control::CloseButton:
        case Control::CloseButtonB:
          Leave();
          break;
        case Control::PictureButton:
          ChoosePicture();
          break;
        default:
          break;
      }
      break;
    case kNotifySelectChanged: {
      auto* option = event.sender != nullptr ? event.sender->As<UiOption>() : nullptr;
      // filling_ is true from construction until Init ends, so selections made before that are not
      // taken for the user's. An option that reports losing its selection is ignored.
      if (option != nullptr && !filling_ && option->IsSelected()) OnOptionSelected(*option);
      break;
    }
    case kNotifyItemSelect:
      if (event.sender != nullptr) {
        OnRowChosen(event.sender->GetId(), static_cast<int32_t>(event.wParam));
      }
      break;
    default:
      break;
  }
}

void ReadingAppearanceDialog::Init() {
  BookshelfDb& db = Db();
  theme_ = db.GetTheme();
  backgroundColor_ = db.GetBackgroundColor();
  backgroundImage_ = db.GetBackgroundImage();
  fontColor_ = db.GetFontColor();
  revision_ = db.GetSettingsRevision();
  // The false keeps Select from notifying, so marking the stored look does not apply it again.
  auto select = [this](int32_t id) {
    if (UiControl* option = Find(id)) option->Select(true, false);
  };
  // With no own colour or picture the theme gives the look, and its option is marked; a single
  // stored own value is enough for this method to mark no theme.
  if (backgroundColor_.empty() && backgroundImage_.empty() && fontColor_.empty()) {
    int32_t chosen = kThemeIds[0];
    for (int32_t id : kThemeIds) {
      UiControl* option = Find(id);
      if (option != nullptr && option->GetText() == theme_) {
        chosen = id;
        break;
      }
    }
    select(chosen);
    if (UiControl* text = Find(Id(Control::PictureText))) text->SetText(kThemeBackgroundText);
  } else {
    if (!backgroundImage_.empty()) {
      if (UiControl* text = Find(Id(Control::PictureText))) text->SetText(backgroundImage_);
    }
    // Text colours are found by their user data among ids 113 to 119; a stored colour that none of
    // them has marks 118.
    if (!fontColor_.empty()) {
      int32_t chosen = Id(Control::DefaultTextColour);
      for (int32_t id = Id(Control::FirstTextColour);
           id < Id(Control::FirstTextColour) + kTextColourCount; ++id) {
        UiControl* option = Find(id);
        if (option != nullptr && option->GetUserData() == fontColor_) {
          chosen = id;
          break;
        }
      }
      select(chosen);
    }
    // Swatches are matched by the colour they are painted in, turned into text, over ids 120 to
    // 161 inclusive. Without a match the first swatch is marked.
    if (!backgroundColor_.empty()) {
      int32_t chosen = Id(Control::FirstSwatch);
      for (int32_t id = Id(Control::FirstSwatch); id <= Id(Control::LastSwatch); ++id) {
        UiControl* option = Find(id);
        if (option != nullptr && ColourText(option->GetBkColor()) == backgroundColor_) {
          chosen = id;
          break;
        }
      }
      select(chosen);
    }
  }
  lineSpacing_ = db.GetLineSpacing();
  textWidth_ = db.GetTextWidth();
  for (auto [id, value] : {std::pair{Control::LineSpacingList, &lineSpacing_},
                           std::pair{Control::TextWidthList, &textWidth_}}) {
    UiControl* control = Find(Id(id));
    auto* list = control != nullptr ? control->As<UiCombo>() : nullptr;
    if (list == nullptr) continue;
    const int32_t index = FindRow(*list, *value);
    if (index >= 0 && list->SelectItem(index, false)) list->SetText(list->GetItemAt(index)->GetText());
  }
  dirty_ = false;
  filling_ = false;
}

void ReadingAppearanceDialog::Deselect(const wchar_t* group) {
  if (UiControl* selected = GetPaintManager().GetSelectedOption(group)) {
    selected->Select(false, false);
  }
}

// The three groups are separate, so the choice in one has to release the others by hand. A theme
// releases swatch and text colour; a swatch releases the theme and the picture; a text colour
// releases just the theme, so it can stand beside a swatch or picture. Without a reading page
// nothing is stored or marked as changed.
void ReadingAppearanceDialog::OnOptionSelected(UiOption& option) {
  ReaderBrowser* page = reader_.GetReadingBrowser();
  if (page == nullptr) return;
  dirty_ = true;
  const std::wstring& group = option.GetGroup();
  if (group == kAppearanceThemeGroup) {
    Deselect(kAppearanceSwatchGroup);
    Deselect(kAppearanceTextColourGroup);
    if (UiControl* text = Find(Id(Control::PictureText))) text->SetText(kThemeBackgroundText);
    const std::wstring name = option.GetText();
    reader_.SelectThemeOption(name);
    reader_.ApplyReadingTheme(name);
  } else if (group == kAppearanceSwatchGroup) {
    Deselect(kAppearanceThemeGroup);
    reader_.SelectThemeOption(L"");
    // Has to be read before the picture is cleared below, after which it would be false every
    // time.
    const bool hadPicture = !Db().GetBackgroundImage().empty();
    ApplyBackgroundColor(ColourText(option.GetBkColor()), *page);
    Db().SetBackgroundImage(L"");
    if (UiControl* text = Find(Id(Control::PictureText))) text->SetText(L"");
    // The page cannot drop a picture by itself: it is drawn again as a
    // fresh page would be.
    if (hadPicture) ApplyStoredAppearance(*page);
  } else if (group == kAppearanceTextColourGroup) {
    Deselect(kAppearanceThemeGroup);
    reader_.SelectThemeOption(L"");
    ApplyFontColor(option.GetUserData(), *page);
  }
}

// The list's text follows a valid chosen row in either case; the value is applied, and dirty_ set,
// when filling is over and there is a page.
void ReadingAppearanceDialog::OnRowChosen(int32_t listId, int32_t index) {
  UiControl* control = Find(listId);
  auto* list = control != nullptr ? control->As<UiCombo>() : nullptr;
  if (list == nullptr || index < 0 || index >= list->GetCount()) return;
  UiControl* row = list->GetItemAt(index);
  if (row == nullptr) return;
  list->SetText(row->GetText());
  ReaderBrowser* page = reader_.GetReadingBrowser();
  if (filling_ || page == nullptr) return;
  if (listId == Id(Control::TextWidthList)) {
    dirty_ = true;
    ApplyTextWidth(row->GetUserData(), *page);
  } else if (listId == Id(Control::LineSpacingList)) {
    dirty_ = true;
    ApplyLineSpacing(row->GetUserData(), *page);
  }
}

void ReadingAppearanceDialog::ChoosePicture() {
  UiControl* text = Find(Id(Control::PictureText));
  const std::wstring shown = text != nullptr ? text->GetText() : L"";
  // The picker starts in the folder of the picture in use. The theme text is no path, so it gives
  // an empty folder.
  const std::wstring folder = shown == kThemeBackgroundText ? L"" : ParentFolder(shown);
  const std::vector<std::wstring> chosen =
      ShowOpenFilePicker(GetHandle(), kPictureTitle, kPictureFilter, folder, false);
  if (chosen.empty() || chosen.front().empty()) return;
  ReaderBrowser* page = reader_.GetReadingBrowser();
  if (page == nullptr) return;
  const std::wstring& path = chosen.front();
  Deselect(kAppearanceThemeGroup);
  reader_.SelectThemeOption(L"");
  if (text != nullptr) text->SetText(path);
  dirty_ = true;
  // The mirror of the swatch case: picture and colour exclude each other, and the old colour must
  // be read before it is cleared.
  const bool hadColour = !Db().GetBackgroundColor().empty();
  ApplyBackgroundImage(path, *page);
  Db().SetBackgroundColor(L"");
  // A colour on the page would stay under the picture: drawn again as a
  // fresh page would be.
  if (hadColour) ApplyStoredAppearance(*page);
}

// Does not look at dirty_: the keep button stores a new revision and uploads even when nothing was
// changed.
void ReadingAppearanceDialog::KeepAndClose() {
  if (leaving_) return;
  leaving_ = true;
  kept_ = true;
  Db().SetSettingsRevision(NewUuidString());
  SyncClient::Instance().UploadReaderSettings();
  Close(kIdOk);
}

void ReadingAppearanceDialog::Leave() {
  // A second close while the question is open waits for its answer.
  if (leaving_) return;
  leaving_ = true;
  if (dirty_) {
    MessageDialog question;
    // False until the user agrees: if the question cannot be created, the changes count as not
    // wanted.
    bool keep = false;
    const UiWindowHandle self = GetHandle();
    if (question.Create(self, UiApplication::Instance().GetString(kStringAppTitle), kDialogStyle,
                        0) != 0) {
      FamilyDialog::SetText(question, kKeepAppearanceQuestion);
      question.ShowModal();
      keep = question.ok;
    }
    if (keep) {
      kept_ = true;
      Db().SetSettingsRevision(NewUuidString());
    } else {
      restored_ = true;
      if (ReaderBrowser* page = reader_.GetReadingBrowser()) RestoreOpeningLook(*page);
      Db().SetSettingsRevision(revision_);
    }
    SyncClient::Instance().UploadReaderSettings();
  }
  Close(kIdCancel);
}

void ReadingAppearanceDialog::RestoreOpeningLook(ReaderBrowser& page) {
  const bool ownColours =
      !backgroundColor_.empty() || !backgroundImage_.empty() || !fontColor_.empty();
  reader_.SelectThemeOption(ownColours ? L"" : theme_);
  // The theme first, so that the page drops the dialog's colours; then the
  // reader's own colours in the order a freshly loaded page gets them.
  ApplyTheme(theme_, page);
  ApplyFontColor(fontColor_, page);
  ApplyBackgroundImage(backgroundImage_, page);
  ApplyBackgroundColor(backgroundColor_, page);
  ApplyLineSpacing(lineSpacing_, page);
  ApplyTextWidth(textWidth_, page);
}

}  // namespace lumvel
