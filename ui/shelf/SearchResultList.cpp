#include "ui/shelf/SearchResultList.h"

#include <algorithm>

#include "foundation/StringUtil.h"
#include "ui/kit/PaintManager.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

namespace {

// Every line of the list, header or source row, has this height.
constexpr int32_t kResultLineHeight = 30;
// The space at the rows' left and right edges.
constexpr int32_t kRowInset = 17;
// The header's content starts this far below the line's top.
constexpr int32_t kHeaderTop = 6;

constexpr uint32_t kItemBkColor = 0xFFEAF5F9;
constexpr uint32_t kShadedItemBkColor = 0xFFF5F5F5;
constexpr uint32_t kSourceHotBkColor = 0xFFCEDBE1;
constexpr uint32_t kTitleColor = 0xFF555555;
constexpr uint32_t kAuthorLabelColor = 0xFF585453;
constexpr uint32_t kAuthorColor = 0xFF1C4D76;
constexpr uint32_t kSourceTextColor = 0xFF777777;

constexpr wchar_t kTitleFont[] = L"Sans 9";
constexpr wchar_t kHighlightOpen[] = L"<span foreground=\"#E4393C\">";
constexpr wchar_t kHighlightClose[] = L"</span>";
constexpr wchar_t kAuthorLabel[] = L"作者：";
constexpr wchar_t kDescriptionPattern[] = L"最新：%s";
constexpr wchar_t kSitePattern[] = L"来源：%s";
constexpr wchar_t kReadCaption[] = L"阅读";

// Icons of the desktop's theme.
constexpr wchar_t kImageSearchBook[] = L"icon:accessories-dictionary-symbolic";

// The line below an item's last source row.
constexpr uint32_t kSeparatorColor = 0xFFE5E5E5;

// The title is as wide as the name in the title font, and this much more.
constexpr int32_t kTitleExtraWidth = 8;
constexpr int32_t kAuthorLabelWidth = 36;

UiCell MakeCell(SearchRowCell id, UiCellKind kind, const std::wstring& text, uint32_t color,
                int32_t width, UiRect padding) {
  UiCell cell;
  cell.id = static_cast<int32_t>(id);
  cell.kind = kind;
  cell.text = text;
  cell.color = color;
  cell.width = width;
  cell.padding = padding;
  return cell;
}

// The index key of a book: name and author, folded to lower case, with the
// name's length in front so that no two pairs run together.
std::wstring BookIndexKey(const std::wstring& name, const std::wstring& author) {
  std::wstring key = std::to_wstring(name.size());
  key += L':';
  key += name;
  key += author;
  MakeLower(key);
  return key;
}

}  // namespace

// ---- SearchBookItem ----

SearchBookItem::SearchBookItem(const std::wstring& name, const std::wstring& author,
                               const std::wstring& keyword)
    : name_(name), author_(author), keyword_(keyword) {
  SetUserData(name);
  SetRowBkColor(kItemBkColor);
}

UiControl* SearchBookItem::Cast(int32_t typeId) {
  return typeId == kTypeSearchBookItem ? this : UiListRow::Cast(typeId);
}

std::wstring SearchBookItem::TitleMarkup(const std::wstring& name, const std::wstring& keyword) {
  const int32_t at = keyword.empty() ? -1 : FindNoCase(name, keyword);
  if (at < 0) return UiMarkupEscape(name);
  const size_t start = static_cast<size_t>(at);
  std::wstring markup = UiMarkupEscape(name.substr(0, start));
  markup += kHighlightOpen;
  markup += UiMarkupEscape(name.substr(start, keyword.size()));
  markup += kHighlightClose;
  markup += UiMarkupEscape(name.substr(start + keyword.size()));
  return markup;
}

void SearchBookItem::DoInit() {
  if (!GetLine(0)->cells.empty()) return;
  UiCell icon = MakeCell(SearchRowCell::BookIcon, UiCellKind::Picture, L"", 0, 31,
                         {kRowInset, kHeaderTop, 9, 0});
  icon.image = kImageSearchBook;
  AddCell(0, std::move(icon));

  const PaintManager* manager = GetManager();
  const int32_t nameWidth = manager ? manager->MeasureText(name_, kTitleFont) : 0;
  UiCell title = MakeCell(SearchRowCell::Title, UiCellKind::Markup, TitleMarkup(name_, keyword_),
                          kTitleColor, nameWidth + kTitleExtraWidth, {0, kHeaderTop + 3, 0, 0});
  title.font = kTitleFont;
  title.toolTip = name_;
  AddCell(0, std::move(title));

  // The label is as wide as its text, at least the usual 36.
  const int32_t labelWidth =
      std::max(kAuthorLabelWidth, manager ? manager->MeasureText(kAuthorLabel) + 2 : 0);
  AddCell(0, MakeCell(SearchRowCell::AuthorLabel, UiCellKind::Text, kAuthorLabel, kAuthorLabelColor,
                      labelWidth, {0, kHeaderTop + 3, 0, 0}));
  AddCell(0, MakeCell(SearchRowCell::Author, UiCellKind::Text, author_, kAuthorColor, 0,
                      {0, kHeaderTop + 3, kRowInset, 0}));
}

void SearchBookItem::AddSource(const SearchHitRecord& hit) {
  UiListView* list = GetList();
  if (!list) return;
  for (const SearchSourceRow* source : sources_) {
    if (CompareNoCase(source->key_, hit.BookId) == 0 &&
        CompareNoCase(source->siteName_, hit.Source) == 0) {
      return;
    }
  }
  auto* row = new SearchSourceRow(hit.Source, hit.BookId, hit.SiteTitle, hit.LatestChapterTitle);
  row->SetRowBkColor(GetRowBkColor());
  UiControl* last = sources_.empty() ? static_cast<UiControl*>(this) : sources_.back();
  // The common case, the newest item taking its sources, is an append; an
  // older item's new source goes in after its last row.
  const int32_t count = list->GetCount();
  const bool added = count > 0 && list->GetItemAt(count - 1) == last
                         ? list->Add(row)
                         : list->AddAt(row, list->GetItemIndex(last) + 1);
  if (!added) {
    delete row;
    return;
  }
  row->item_ = this;
  // The item's separator moves below its new last row.
  auto* previous = static_cast<UiListRow*>(last);
  previous->Line(0).bottomColor = 0;
  previous->Changed();
  row->Line(0).bottomColor = kSeparatorColor;
  row->Changed();
  sources_.push_back(row);
}

void SearchBookItem::SetItemBkColor(uint32_t argb) {
  SetRowBkColor(argb);
  for (SearchSourceRow* source : sources_) source->SetRowBkColor(argb);
}

// ---- SearchSourceRow ----

SearchSourceRow::SearchSourceRow(const std::wstring& siteName, const std::wstring& key,
                                 const std::wstring& siteLabel, const std::wstring& description)
    : siteName_(siteName), key_(key), siteLabel_(siteLabel), description_(description) {
  SetRowHotBkColor(kSourceHotBkColor);
}

UiControl* SearchSourceRow::Cast(int32_t typeId) {
  return typeId == kTypeSearchSourceRow ? this : UiListRow::Cast(typeId);
}

void SearchSourceRow::DoInit() {
  if (!GetLine(0)->cells.empty()) return;
  std::wstring description;
  FormatString(description, kDescriptionPattern, description_);
  std::wstring site;
  FormatString(site, kSitePattern, siteLabel_);
  AddCell(0, MakeCell(SearchRowCell::Description, UiCellKind::Text, description, kSourceTextColor,
                      0, {kRowInset + 9, 7, 0, 0}));
  AddCell(0, MakeCell(SearchRowCell::Site, UiCellKind::Text, site, kSourceTextColor, 258,
                      {5, 7, 0, 0}));
  UiCell read = MakeCell(SearchRowCell::ReadButton, UiCellKind::Button, kReadCaption, 0, 80,
                         {0, 4, 10 + kRowInset, 4});
  read.clickable = true;
  AddCell(0, std::move(read));
}

void SearchSourceRow::Open() {
  if (IsVisible() && IsEnabled() && GetManager()) {
    GetManager()->SendNotify(this, NOTIFY_SEARCH_SOURCE_OPEN);
  }
}

bool SearchSourceRow::OnEvent(UiEvent& event) {
  switch (event.kind) {
    case UiEventKind::Click:
    case UiEventKind::ItemClick:
      Open();
      lastClickUs_ = g_get_monotonic_time();
      return true;
    case UiEventKind::ItemActivate:
      // Return opens the row; the second press of a double click does not
      // open it again.
      if (g_get_monotonic_time() - lastClickUs_ > DoubleClickMicroseconds()) Open();
      return true;
    case UiEventKind::MouseEnter:
    case UiEventKind::MouseLeave:
      // The read button's hover look is the kit's.
      return false;
    default:
      return false;
  }
}

// ---- SearchResultList ----

SearchResultList::SearchResultList() {
  SetLineHeight(kResultLineHeight);
  // A click opens a site's book: rows are never selected.
  SetSelectable(false);
}

UiControl* SearchResultList::Cast(int32_t typeId) {
  return typeId == kTypeSearchResultList ? this : UiListView::Cast(typeId);
}

SearchBookItem* SearchResultList::FindBookItem(const std::wstring& name,
                                               const std::wstring& author) const {
  auto found = byName_.find(BookIndexKey(name, author));
  return found == byName_.end() ? nullptr : found->second;
}

void SearchResultList::AddHit(const SearchHitRecord& hit) {
  const std::wstring key = BookIndexKey(hit.Title, hit.Author);
  auto found = byName_.find(key);
  if (found != byName_.end()) {
    found->second->AddSource(hit);
    return;
  }
  auto* item = new SearchBookItem(hit.Title, hit.Author, hit.Keyword);
  if (!Add(item)) {
    delete item;
    return;
  }
  books_.push_back(item);
  byName_.emplace(key, item);
  if (books_.size() % 2 == 0) item->SetItemBkColor(kShadedItemBkColor);
  item->AddSource(hit);
}

void SearchResultList::RemoveAll() {
  books_.clear();
  byName_.clear();
  removingAll_ = true;
  UiListView::RemoveAll();
  removingAll_ = false;
}

bool SearchResultList::Remove(UiControl* control, bool destroy) {
  if (removingAll_ || !control || control->GetParent() != this) {
    return UiListView::Remove(control, destroy);
  }
  if (auto* source = dynamic_cast<SearchSourceRow*>(control)) {
    if (SearchBookItem* item = source->item_) {
      std::erase(item->sources_, source);
      source->item_ = nullptr;
    }
    return UiListView::Remove(control, destroy);
  }
  auto* item = dynamic_cast<SearchBookItem*>(control);
  if (!item) return UiListView::Remove(control, destroy);
  BeginUpdate();
  for (SearchSourceRow* source : item->sources_) {
    source->item_ = nullptr;
    UiListView::Remove(source, destroy);
  }
  item->sources_.clear();
  byName_.erase(BookIndexKey(item->name_, item->author_));
  std::erase(books_, item);
  // The items after it move up one place: their shading follows.
  for (size_t i = 0; i < books_.size(); ++i) {
    books_[i]->SetItemBkColor(i % 2 == 1 ? kShadedItemBkColor : kItemBkColor);
  }
  const bool removed = UiListView::Remove(control, destroy);
  EndUpdate();
  return removed;
}

}  // namespace lumvel
