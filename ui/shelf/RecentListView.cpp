/*
 * Shows the recently opened books, newest first, one row each. Fill builds the rows and gives each
 * its source and book id as row key; UpdateTime and Remove find a row by that key. A row does not
 * act on a click itself: it sends a notification to open or remove, and whoever receives it acts.
 * Each row keeps its opening time as text, which UpdateTime renews and sorts by.
 */
#include "ui/shelf/RecentListView.h"

#include <algorithm>
#include <utility>

#include "database/Database.h"
#include "foundation/StringUtil.h"
#include "ui/kit/PaintManager.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {
namespace {

constexpr int32_t kRecentLineHeight = 26;
constexpr uint32_t kNameColor = 0xFF1C4C76;
constexpr uint32_t kRowHotBk = 0xFFE8F1F8;
constexpr wchar_t kImageRecentRemove[] = L"icon:window-close-symbolic";
constexpr wchar_t kRemoveToolTip[] = L"移出书架";

constexpr int32_t CellId(RecentRowCell cell) { return static_cast<int32_t>(cell); }

}  // namespace

// ---- RecentRow ----

RecentRow::RecentRow(const std::wstring& source, const std::wstring& name, const std::wstring& key,
                     const std::wstring& timeText)
    : source_(source), name_(name), key_(key), timeText_(timeText) {}

UiControl* RecentRow::Cast(int32_t typeId) {
  return typeId == kTypeRecentRow ? this : UiListRow::Cast(typeId);
}

// Both cells are made here; OnEvent later finds the remove button by its id and changes only
// whether it shows.
void RecentRow::DoInit() {
  SetRowHotBkColor(kRowHotBk);

  UiCell name;
  name.id = CellId(RecentRowCell::Name);
  name.kind = UiCellKind::Text;
  name.text = name_;
  name.color = kNameColor;
  name.padding = {46, 8, 5, 0};
  AddCell(0, std::move(name));

  UiCell remove;
  remove.id = CellId(RecentRowCell::HoverButton);
  remove.kind = UiCellKind::Button;
  remove.image = kImageRecentRemove;
  remove.toolTip = kRemoveToolTip;
  remove.width = 18;
  remove.padding = {0, 4, 4, 0};
  remove.clickable = true;
  remove.visible = false;
  AddCell(0, std::move(remove));
}

bool RecentRow::OnEvent(UiEvent& event) {
  PaintManager* manager = GetManager();
  switch (event.kind) {
    case UiEventKind::MouseEnter:
    case UiEventKind::MouseLeave:
      if (event.cell == 0) {
        if (UiCell* remove = MutableCell(CellId(RecentRowCell::HoverButton))) {
          remove->visible = event.kind == UiEventKind::MouseEnter;
          Changed();
        }
      }
      return true;
    case UiEventKind::Click:
    case UiEventKind::ItemClick:
      if (IsVisible() && IsEnabled() && manager != nullptr) {
        // Removing takes a Click on the button's own cell. A Click elsewhere on the row, or an
        // ItemClick on whatever cell, opens the book.
        const bool remove = event.kind == UiEventKind::Click &&
                            event.cell == CellId(RecentRowCell::HoverButton);
        manager->SendNotify(this, remove ? NOTIFY_RECENT_ROW_REMOVE : NOTIFY_RECENT_ROW_OPEN);
      }
      return true;
    default:
      return false;
  }
}

// ---- RecentListView ----

RecentListView::RecentListView() { SetLineHeight(kRecentLineHeight); }

UiControl* RecentListView::Cast(int32_t typeId) {
  return typeId == kTypeRecentListView ? this : UiListView::Cast(typeId);
}

RecentRow* RecentListView::FindRecentRow(const std::wstring& source,
                                         const std::wstring& key) const {
  UiControl* row = FindRow(source, key);
  // The type id is checked before the static cast; a row of another type counts as not found.
  return row != nullptr && row->GetTypeId() == kTypeRecentRow ? static_cast<RecentRow*>(row)
                                                               : nullptr;
}

void RecentListView::Fill(std::vector<BookRecord>& books) {
  BeginUpdate();
  RemoveAll();
  // Sorts the caller's own list, so its order is changed after the call.
  std::sort(books.begin(), books.end(), [](const BookRecord& a, const BookRecord& b) {
    return a.LastOpenTime > b.LastOpenTime;
  });
  const size_t count = std::min(books.size(), kRecentListMax);
  for (size_t i = 0; i < count; ++i) {
    const BookRecord& book = books[i];
    auto* row =
        new RecentRow(book.Source, book.Title, book.BookId, Int64ToString(book.LastOpenTime));
    // A row that was not added still belongs to this method and has to be deleted; no book from
    // beyond the limit takes its place.
    if (!Add(row)) {
      delete row;
      continue;
    }
    SetRowKey(row, book.Source, book.BookId);
  }
  EndUpdate();
}

void RecentListView::UpdateTime(const std::wstring& source, const std::wstring& key) {
  BeginUpdate();
  if (RecentRow* row = FindRecentRow(source, key)) {
    row->SetTimeText(
        BookshelfDb::Instance().GetBookLastOpenTimeText(row->GetSource(), row->GetKey()));
  }
  SortItems([](UiControl* a, UiControl* b) {
    auto* left = dynamic_cast<RecentRow*>(a);
    auto* right = dynamic_cast<RecentRow*>(b);
    // Rows of another type go to the end, and two of them count as equal, which keeps the order
    // consistent for sorting.
    if (left == nullptr || right == nullptr) return left != nullptr && right == nullptr;
    // Texts are compared character by character, which gives the order of the numbers while they
    // have equally many digits: 1700000000 comes before 1699999999.
    return left->GetTimeText() > right->GetTimeText();
  });
  EndUpdate();
}

void RecentListView::Remove(const std::wstring& source, const std::wstring& key) {
  if (RecentRow* row = FindRecentRow(source, key)) UiListView::Remove(row);
}

}  // namespace lumvel
