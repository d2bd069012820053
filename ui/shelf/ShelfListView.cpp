/*
 * Shows the books of a shelf as striped rows, most recently opened first, and turns clicks on a
 * row's cells into window notifications. Each row holds its own copy of a book record and a sync
 * status; its cells are built from these later, so both can change before there is anything to
 * draw. Filling the list again matches rows by source and book id, which lets a book that stays
 * keep its row, tick and status. Stripe colours depend on a row's place, so the stripes are set
 * again after every fill, sort or removal.
 */
#include "ui/shelf/ShelfListView.h"

#include <algorithm>
#include <utility>
#include <ctime>
#include <cwchar>
#include <unordered_set>

#include "database/Database.h"
#include "foundation/StringUtil.h"
#include "ui/kit/PaintManager.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {
namespace {

constexpr int32_t kShelfLineHeight = 51;

// The date text: date over time. The break goes in front of the first
// separator; a text without one gets it in front.
constexpr wchar_t kDatePattern[] = L"%Y-%m-%d %H:%M";
constexpr wchar_t kDateBreak[] = L"\r\n";
constexpr wchar_t kDateSeparator = L' ';

constexpr wchar_t kUnknownAuthor[] = L"佚名";
constexpr wchar_t kLastReadPrefix[] = L"读至：";
constexpr wchar_t kSerialisingText[] = L"连载中";
constexpr wchar_t kCompleteText[] = L"已完结";
constexpr wchar_t kSyncedText[] = L"已同步";
constexpr wchar_t kSyncingText[] = L"同步中";
constexpr wchar_t kSyncFailedText[] = L"同步失败";
constexpr wchar_t kCheckToolTip[] = L"选择本书";
constexpr wchar_t kReadText[] = L"阅读";
constexpr wchar_t kReadToolTip[] = L"打开本书阅读";
constexpr wchar_t kRemoveToolTip[] = L"移出书架";

// Icons of the desktop's theme, drawn in their cell's colour.
constexpr wchar_t kImageShelfBook[] = L"icon:x-office-document-symbolic";
constexpr wchar_t kImageSynced[] = L"icon:object-select-symbolic";
constexpr wchar_t kImageSyncing[] = L"icon:emblem-synchronizing-symbolic";
constexpr wchar_t kImageSyncFailed[] = L"icon:dialog-warning-symbolic";
constexpr wchar_t kImageRowRemove[] = L"icon:window-close-symbolic";

constexpr uint32_t kRowHotBk = 0xFFEAF5F9;
constexpr uint32_t kSeparatorColor = 0xFFEDF1F4;
constexpr uint32_t kStripeEven = 0xFFFFFFFF;
constexpr uint32_t kStripeOdd = 0xFFF6F6F6;
constexpr uint32_t kDateColor = 0xFF989898;
constexpr uint32_t kTitleColor = 0xFF555555;
// A string, unlike the other colours, because it is pasted into the span markup of the last-read
// line.
constexpr wchar_t kLastReadColor[] = L"#8B8B8B";
constexpr uint32_t kSiteColor = 0xFF8A8A8A;
constexpr uint32_t kSyncedColor = 0xFF6A9801;
constexpr uint32_t kSyncingColor = 0xFFA2A2A2;
constexpr uint32_t kSyncFailedColor = 0xFFFE0000;
constexpr uint32_t kSyncFailedHotColor = 0xFFFF5A5A;

// The status text is narrower while the remove button shows beside it.
constexpr int32_t kStatusWidth = 88;
// 58 is 88 less 30, which is the remove button's width of 18 plus its right padding of 12. Change
// the three together, or the cells beside them shift when the pointer enters the row.
constexpr int32_t kStatusWidthHot = 58;

constexpr int32_t CellId(ShelfRowCell cell) { return static_cast<int32_t>(cell); }

UiCell MakeCell(ShelfRowCell id, UiCellKind kind, int32_t width, UiRect padding) {
  UiCell cell;
  cell.id = CellId(id);
  cell.kind = kind;
  cell.width = width;
  cell.padding = padding;
  return cell;
}

// Site texts go into markup escaped.
std::wstring TitleLineMarkup(const BookRecord& book) {
  const std::wstring author = book.Author.empty() ? std::wstring(kUnknownAuthor) : book.Author;
  return L"《" + UiMarkupEscape(book.Title) + L"》  " + UiMarkupEscape(author);
}

// With no chapter read yet the prefix still shows, followed by nothing.
std::wstring LastReadLineMarkup(const BookRecord& book) {
  std::wstring markup = L"<span foreground=\"";
  markup += kLastReadColor;
  markup += L"\">";
  markup += kLastReadPrefix;
  markup += UiMarkupEscape(book.ReadChapterTitle);
  markup += L"</span>";
  return markup;
}

// Both controls must be ShelfRows, as the casts are unchecked; SortRows tests the types first. The
// strict comparison makes two books with equal times equivalent, which a sort order needs.
bool NewerFirst(UiControl* a, UiControl* b) {
  return static_cast<ShelfRow*>(a)->GetBook().LastOpenTime >
         static_cast<ShelfRow*>(b)->GetBook().LastOpenTime;
}

}  // namespace

// ---- ShelfRow ----

ShelfRow::ShelfRow(const BookRecord& book) : book_(book) {}

UiControl* ShelfRow::Cast(int32_t typeId) {
  return typeId == kTypeShelfRow ? this : UiListRow::Cast(typeId);
}

// Gives local time as two lines. The pattern puts the space after the 10 characters of a date such
// as YYYY-MM-DD, so the break goes in at index 10 and the space stays at the start of the second
// line. If the time cannot be converted, the text is the break alone.
std::wstring ShelfRow::FormatOpenTime(int64_t seconds) {
  // A book never opened shows no date.
  if (seconds <= 0) return std::wstring();
  std::wstring text;
  const std::time_t time = static_cast<std::time_t>(seconds);
  struct tm local;
  if (localtime_r(&time, &local) != nullptr) {
    wchar_t buffer[60];
    // wcsftime returns the number of characters written, without the terminator, or 0 when the
    // text does not fit; 0 leaves the text empty.
    text.assign(buffer, std::wcsftime(buffer, 60, kDatePattern, &local));
  }
  const int32_t at = FindNoCase(text, std::wstring(1, kDateSeparator));
  text.insert(at < 0 ? 0 : static_cast<size_t>(at), kDateBreak);
  return text;
}

void ShelfRow::DoInit() { SetRowHotBkColor(kRowHotBk); }

void ShelfRow::BuildCells() {
  // The separator under the row; drawn with the cells.
  Line(0).bottomColor = kSeparatorColor;
  UiCell check = MakeCell(ShelfRowCell::Check, UiCellKind::Check, 13, {18, 19, 13, 0});
  check.toolTip = kCheckToolTip;
  AddCell(0, std::move(check));

  UiCell date = MakeCell(ShelfRowCell::Date, UiCellKind::Text, 86, {});
  date.color = kDateColor;
  AddCell(0, std::move(date));

  UiCell title = MakeCell(ShelfRowCell::Title, UiCellKind::Markup, 0, {0, 10, 0, 0});
  title.color = kTitleColor;
  title.image = kImageShelfBook;
  AddCell(0, std::move(title));

  UiCell site = MakeCell(ShelfRowCell::Site, UiCellKind::Text, 121, {10, 0, 0, 0});
  site.color = kSiteColor;
  AddCell(0, std::move(site));

  UiCell serialising = MakeCell(ShelfRowCell::Serialising, UiCellKind::Text, 58, {});
  serialising.color = kSiteColor;
  AddCell(0, std::move(serialising));

  AddCell(0, MakeCell(ShelfRowCell::StatusButton, UiCellKind::Picture, 16, {0, 17, 0, 0}));

  UiCell status = MakeCell(ShelfRowCell::StatusText, UiCellKind::Text, kStatusWidth,
                           {3, 19, 0, 0});
  status.ellipsis = false;
  AddCell(0, std::move(status));

  UiCell remove = MakeCell(ShelfRowCell::HoverButton, UiCellKind::Button, 18, {0, 16, 12, 0});
  remove.image = kImageRowRemove;
  remove.toolTip = kRemoveToolTip;
  remove.clickable = true;
  // Hidden until the pointer enters the row; OnEvent shows it and narrows the status text in the
  // same step.
  remove.visible = false;
  AddCell(0, std::move(remove));

  UiCell read = MakeCell(ShelfRowCell::ReadButton, UiCellKind::Button, 93, {0, 14, 36, 0});
  read.text = kReadText;
  read.toolTip = kReadToolTip;
  read.clickable = true;
  AddCell(0, std::move(read));

  // The texts of the record the row was made with; Refresh changes only
  // the date and the last chapter read.
  titleLine_ = TitleLineMarkup(book_);
  MutableCell(CellId(ShelfRowCell::Site))->text = book_.SiteTitle;
  // Any value other than 0 counts as still being serialised.
  MutableCell(CellId(ShelfRowCell::Serialising))->text =
      book_.Serialising != 0 ? kSerialisingText : kCompleteText;
  // These two must come after the cells are added, since both return at once on a row without
  // cells.
  ShowTexts();
  ShowStatus();
}

// Does not touch the status or the tick. On a row without cells only the record is replaced, and
// BuildCells later uses the new one for all its texts.
void ShelfRow::Refresh(const BookRecord& book) {
  book_ = book;
  ShowTexts();
}

void ShelfRow::ShowTexts() {
  if (!HasCells()) return;
  UiCell* date = MutableCell(CellId(ShelfRowCell::Date));
  UiCell* title = MutableCell(CellId(ShelfRowCell::Title));
  if (date == nullptr || title == nullptr) return;
  date->text = FormatOpenTime(book_.LastOpenTime);
  // One markup cell holds both lines: the title line kept from BuildCells, and the last-read line
  // made anew from the current record.
  title->text = titleLine_ + L"\n" + LastReadLineMarkup(book_);
  Changed();
}

// failures_ counts failed syncs since the last success. Failed, syncing, failed gives 2, because
// syncing leaves the count alone; synced sets it back to 0. Setting the failed status twice in a
// row also counts twice.
void ShelfRow::SetStatus(int32_t status) {
  status_ = status;
  if (status == SHELF_ROW_SYNCED) failures_ = 0;
  if (status == SHELF_ROW_SYNC_FAILED) ++failures_;
  ShowStatus();
}

void ShelfRow::ShowStatus() {
  if (!HasCells()) return;
  UiCell* picture = MutableCell(CellId(ShelfRowCell::StatusButton));
  UiCell* text = MutableCell(CellId(ShelfRowCell::StatusText));
  if (picture == nullptr || text == nullptr) return;
  // Cleared before the switch because only the failed state sets them; otherwise a row that
  // recovers would keep a clickable status text with the failed state's hover colour.
  text->clickable = false;
  text->hotColor = 0;
  switch (status_) {
    case SHELF_ROW_SYNCED:
      picture->image = kImageSynced;
      text->text = kSyncedText;
      text->color = kSyncedColor;
      break;
    case SHELF_ROW_SYNCING:
      picture->image = kImageSyncing;
      text->text = kSyncingText;
      text->color = kSyncingColor;
      break;
    case SHELF_ROW_SYNC_FAILED:
      picture->image = kImageSyncFailed;
      text->text = kSyncFailedText;
      text->color = kSyncFailedColor;
      text->hotColor = kSyncFailedHotColor;
      text->clickable = true;
      break;
    // Any other status shows no picture and no text, and the cells stay in place.
    default:
      picture->image.clear();
      text->text.clear();
      text->color = 0;
      break;
  }
  // The symbolic picture takes the state's colour.
  picture->color = text->color;
  Changed();
}

bool ShelfRow::IsChecked() const {
  // A row never drawn was never ticked.
  if (!HasCells()) return false;
  const UiCell* check = FindCell(CellId(ShelfRowCell::Check));
  return check != nullptr && check->checked;
}

void ShelfRow::SetChecked(bool checked) {
  // The tick is stored only in the cell, so a row without cells is already unticked and clearing
  // it needs no work. Setting a tick goes on to ask for the cell.
  if (!checked && !HasCells()) return;
  UiCell* check = MutableCell(CellId(ShelfRowCell::Check));
  // An unchanged tick returns before Changed, so ticking all rows does not report rows that were
  // ticked already.
  if (check == nullptr || check->checked == checked) return;
  check->checked = checked;
  Changed();
}

bool ShelfRow::OnEvent(UiEvent& event) {
  PaintManager* manager = GetManager();
  switch (event.kind) {
    case UiEventKind::MouseEnter:
    case UiEventKind::MouseLeave: {
      const bool enter = event.kind == UiEventKind::MouseEnter;
      // Cell 0 stands for the row as a whole, other values for one cell in it. Only the whole
      // row's enter and leave switch the remove button, so moving between cells does not make it
      // flicker.
      if (event.cell == 0) {
        UiCell* remove = MutableCell(CellId(ShelfRowCell::HoverButton));
        UiCell* status = MutableCell(CellId(ShelfRowCell::StatusText));
        if (remove != nullptr && status != nullptr) {
          remove->visible = enter;
          status->width = enter ? kStatusWidthHot : kStatusWidth;
          Changed();
        }
        // The kit's own handling tells the window the pointer came or went.
        return false;
      }
      // The window hears of the pointer over the status text only while the sync has failed. The
      // event's two parameters are passed on unchanged.
      if (event.cell == CellId(ShelfRowCell::StatusText) && status_ == SHELF_ROW_SYNC_FAILED &&
          manager != nullptr) {
        manager->SendNotify(this, enter ? kNotifyMouseEnter : kNotifyMouseLeave, event.wParam,
                            event.lParam);
      }
      return true;
    }
    case UiEventKind::Click: {
      // A hidden or disabled row swallows the click: true is returned and nothing is sent.
      if (!IsVisible() || !IsEnabled()) return true;
      int32_t type = 0;
      switch (static_cast<ShelfRowCell>(event.cell)) {
        case ShelfRowCell::HoverButton:
          type = NOTIFY_SHELF_ROW_REMOVE;
          break;
        case ShelfRowCell::ReadButton:
          type = NOTIFY_SHELF_ROW_OPEN;
          break;
        case ShelfRowCell::StatusText:
          type = NOTIFY_SHELF_ROW_STATUS;
          break;
        case ShelfRowCell::Check:
          type = kNotifySelectChanged;
          break;
        // A click elsewhere, such as on the title or date, is left unhandled and sends nothing
        // from here.
        default:
          return false;
      }
      if (manager != nullptr) manager->SendNotify(this, type);
      return true;
    }
    // Activating the row sends the same notification as its read button, so the window needs one
    // handler for both.
    case UiEventKind::ItemActivate:
      if (IsVisible() && IsEnabled() && manager != nullptr) {
        manager->SendNotify(this, NOTIFY_SHELF_ROW_OPEN);
      }
      return true;
    default:
      return false;
  }
}

// ---- ShelfListView ----

ShelfListView::ShelfListView() { SetLineHeight(kShelfLineHeight); }

UiControl* ShelfListView::Cast(int32_t typeId) {
  return typeId == kTypeShelfListView ? this : UiListView::Cast(typeId);
}

// The type is checked before the cast, so a keyed row of another kind comes back as null, just
// like a missing one.
ShelfRow* ShelfListView::FindShelfRow(const std::wstring& source, const std::wstring& key) const {
  UiControl* row = FindRow(source, key);
  return row != nullptr && row->GetTypeId() == kTypeShelfRow ? static_cast<ShelfRow*>(row)
                                                              : nullptr;
}

// With rows A, B, C and books B, D: B is refreshed, D is added, kept holds B and D, and A and C
// are removed. The order of `books` does not matter, as the rows are sorted afterwards.
void ShelfListView::Fill(const std::vector<BookRecord>& books) {
  BeginUpdate();
  // A list filled from empty has no rows to keep or drop.
  const bool fresh = GetCount() == 0;
  std::unordered_set<const UiControl*> kept;
  if (!fresh) kept.reserve(books.size());
  for (const BookRecord& book : books) {
    if (ShelfRow* row = FindShelfRow(book.Source, book.BookId)) {
      row->Refresh(book);
      kept.insert(row);
      continue;
    }
    auto* row = new ShelfRow(book);
    if (!Add(row)) {
      // A row the list refused still belongs to this function, so it is deleted here and the book
      // is skipped.
      delete row;
      continue;
    }
    // The key is what FindShelfRow searches by, so a row without it would be added a second time
    // by the next fill.
    SetRowKey(row, book.Source, book.BookId);
    // New rows are marked as kept too, or the removal below would drop them again.
    if (!fresh) kept.insert(row);
  }
  // Rows of books that are gone; the window's clean-up deletes them.
  if (!fresh) RemoveIf([&](UiControl* row) { return kept.count(row) == 0; });
  // Sort first, stripe second: the stripes follow the final positions.
  SortRows();
  Restripe();
  EndUpdate();
}

void ShelfListView::SortRows() {
  SortItems([](UiControl* a, UiControl* b) {
    // Only shelf rows are ever added; anything else sorts last.
    const bool aRow = a->GetTypeId() == kTypeShelfRow;
    const bool bRow = b->GetTypeId() == kTypeShelfRow;
    // Exactly one of the two is a shelf row here, and it goes first. Two other controls fall
    // through to false, so they count as equivalent.
    if (aRow != bRow) return aRow;
    return aRow && NewerFirst(a, b);
  });
}

void ShelfListView::Restripe() {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    if (auto* row = dynamic_cast<UiListRow*>(GetItemAt(i))) {
      row->SetRowBkColor(i % 2 == 0 ? kStripeEven : kStripeOdd);
    }
  }
}

// The order of the remaining rows is unchanged, so no sort is needed, but rows below the gap move
// up one place and swap stripes. An unknown book removes nothing.
void ShelfListView::Remove(const std::wstring& source, const std::wstring& key) {
  BeginUpdate();
  if (ShelfRow* row = FindShelfRow(source, key)) UiListView::Remove(row);
  Restripe();
  EndUpdate();
}

// Only the time is read from the database; the rest of the row's record stays as it is. The row
// can then move to another place, hence the sort and the new stripes.
void ShelfListView::UpdateLastOpenTime(const std::wstring& source, const std::wstring& key) {
  BeginUpdate();
  if (ShelfRow* row = FindShelfRow(source, key)) {
    row->MutableBook().LastOpenTime =
        BookshelfDb::Instance().GetBookLastOpenTime(row->GetBook().Source, row->GetBook().BookId);
  }
  SortRows();
  Restripe();
  EndUpdate();
}

// SetChecked itself sends no kNotifySelectChanged, which in this code comes from a click on the
// check cell.
void ShelfListView::CheckAll(bool checked) {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    if (auto* row = dynamic_cast<ShelfRow*>(GetItemAt(i))) row->SetChecked(checked);
  }
}

int32_t ShelfListView::CountChecked() const {
  int32_t checked = 0;
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    auto* row = dynamic_cast<ShelfRow*>(GetItemAt(i));
    if (row != nullptr && row->IsChecked()) ++checked;
  }
  return checked;
}

// Replaces the contents of `books` with copies in list order, so they stay valid when rows are
// removed later.
void ShelfListView::GetCheckedBooks(std::vector<BookRecord>& books) const {
  books.clear();
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    auto* row = dynamic_cast<ShelfRow*>(GetItemAt(i));
    if (row != nullptr && row->IsChecked()) books.push_back(row->GetBook());
  }
}

// These pointers are to rows the list holds, so a later Fill or Remove can leave them dangling.
// Use them before the list changes.
void ShelfListView::GetCheckedRows(std::vector<ShelfRow*>& rows) const {
  rows.clear();
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    auto* row = dynamic_cast<ShelfRow*>(GetItemAt(i));
    if (row != nullptr && row->IsChecked()) rows.push_back(row);
  }
}

void ShelfListView::GetAllBooks(std::vector<BookRecord>& books) const {
  books.clear();
  const int32_t count = GetCount();
  books.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    if (auto* row = dynamic_cast<ShelfRow*>(GetItemAt(i))) books.push_back(row->GetBook());
  }
}

void ShelfListView::MarkSynced(const std::wstring& source, const std::wstring& key) {
  if (ShelfRow* row = FindShelfRow(source, key)) row->SetStatus(SHELF_ROW_SYNCED);
}

// Searches row by row, since rows are keyed by source and book id and not by Uuid. Case is
// ignored, the first match takes the status and the search stops; an id not in the list changes
// nothing.
void ShelfListView::SetStatusById(const std::wstring& id, int32_t status) {
  const int32_t count = GetCount();
  for (int32_t i = 0; i < count; ++i) {
    auto* row = dynamic_cast<ShelfRow*>(GetItemAt(i));
    if (row != nullptr && CompareNoCase(row->GetBook().Uuid, id) == 0) {
      row->SetStatus(status);
      return;
    }
  }
}

}  // namespace lumvel
