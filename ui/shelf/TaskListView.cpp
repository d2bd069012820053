/*
 * Shows the shelf's books as rows with a tick box, links and download progress, and keeps those
 * rows in step with the book records. A row downloads nothing itself: clicks and the list's calls
 * change its state and cells, and notifications tell the window what was asked. The list finds a
 * row by the book's source and id. Adding and synchronising place the rows first, then filter,
 * sort and stripe in that order, because the stripes count visible rows in their final order. A
 * row's cells are built when first needed; until then it is little more than its record and state.
 */
#include "ui/shelf/TaskListView.h"

#include <algorithm>
#include <utility>
#include <ctime>
#include <cwchar>
#include <unordered_set>

#include "database/SourceNames.h"
#include "foundation/StringUtil.h"
#include "ui/kit/PaintManager.h"
#include "ui/shelf/ShelfTexts.h"

namespace lumvel {

namespace {

constexpr int32_t kLineHeight = 29;
constexpr int32_t kFirstLine = 0;
constexpr int32_t kSecondLine = 1;

// Colours (ARGB).
constexpr uint32_t kRowBkColor2 = 0xFFEAF5F9;
constexpr uint32_t kStripeFirst = 0xFFF9F9F9;
constexpr uint32_t kStripeSecond = 0xFFFFFFFF;
constexpr uint32_t kNameColor = 0xFF1F4C76;
constexpr uint32_t kLinkHotColor = 0xFF0073BB;
constexpr uint32_t kLastReadColor = 0xFF555555;
constexpr uint32_t kNewestUpdatedColor = 0xFFFE0000;
constexpr uint32_t kGreyColor = 0xFF989898;
constexpr uint32_t kBlueColor = 0xFF59ACE2;
constexpr uint32_t kFailedColor = 0xFFFE0000;
constexpr uint32_t kProgressBkColor = 0xFFEDEDED;

// Pictures of the row's states: icons of the desktop's theme, drawn in
// their cell's colour.
constexpr wchar_t kImageStart[] = L"icon:media-playback-start-symbolic";
constexpr wchar_t kImageRunning[] = L"icon:content-loading-symbolic";
constexpr wchar_t kImageFinished[] = L"icon:object-select-symbolic";
constexpr wchar_t kImageComplete[] = L"icon:emblem-ok-symbolic";
constexpr wchar_t kImageWaiting[] = L"icon:document-open-recent-symbolic";
constexpr wchar_t kImageFailed[] = L"icon:dialog-error-symbolic";
constexpr wchar_t kImageResume[] = L"icon:media-playback-start-symbolic";
constexpr wchar_t kImagePause[] = L"icon:media-playback-pause-symbolic";
constexpr wchar_t kImagePercent[] = L"icon:folder-download-symbolic";
constexpr uint32_t kStartColor = 0xFF3D87B4;
constexpr uint32_t kFinishedColor = 0xFF4E9A06;

// Fixed texts.
constexpr wchar_t kFinishedTip[] = L"已完成";
constexpr wchar_t kStartTip[] = L"开始下载";
constexpr wchar_t kStartAgainTip[] = L"重新下载";
constexpr wchar_t kCompleteTip[] = L"完本";
constexpr wchar_t kWaitingText[] = L"等待下载...";
constexpr wchar_t kCounterInitial[] = L"读取目录";
constexpr wchar_t kFailedText[] = L"下载失败，请点重试！";
constexpr wchar_t kAllDoneText[] = L"下载完成 100%";
constexpr wchar_t kCounterPattern[] = L"第%d/%d章";
constexpr wchar_t kPercentPattern[] = L"已下载%d%%";
constexpr wchar_t kResumeCaption[] = L"继续下载";
constexpr wchar_t kPauseCaption[] = L"暂停下载";
// The date of the last update; a row without one shows none.
constexpr wchar_t kDatePattern[] = L"%Y-%m-%d";

// One key for the whole program, not one per list: sorting one list by a key also sets the order
// another list takes at its next sort.
int32_t gSortKey = kTaskSortLastOpen;

// Gives the date in the local time zone, as 2024-03-09. A time of 0 or less means no update is
// known and gives an empty text, as does a time that can't be converted.
std::wstring DateText(int64_t seconds) {
  if (seconds <= 0) return std::wstring();
  const std::time_t time = static_cast<std::time_t>(seconds);
  struct tm local;
  if (localtime_r(&time, &local) == nullptr) return std::wstring();
  wchar_t buffer[60];
  const size_t length = std::wcsftime(buffer, 60, kDatePattern, &local);
  return std::wstring(buffer, length);
}

UiCell MakeCell(TaskRowCell id, UiCellKind kind, int32_t width, const UiRect& padding) {
  UiCell cell;
  cell.id = static_cast<int32_t>(id);
  cell.kind = kind;
  cell.width = width;
  cell.padding = padding;
  return cell;
}

// A link is a text cell that reacts to the mouse. Its id comes back as event.cell in
// TaskRow::OnEvent, which decides what the click does.
UiCell MakeLink(TaskRowCell id, int32_t width, uint32_t color) {
  UiCell cell = MakeCell(id, UiCellKind::Text, width, UiRect{0, 8, 0, 0});
  cell.color = color;
  cell.hotColor = kLinkHotColor;
  cell.clickable = true;
  return cell;
}

// The type is asked before the static_cast, so null and rows of another kind both give null, and
// callers can walk mixed items with one test.
TaskRow* AsTaskRow(UiControl* control) {
  return control && control->Cast(kTypeTaskRow) ? static_cast<TaskRow*>(control) : nullptr;
}

// Says whether a goes before b. The latest opened book comes first (200 before 100), but the
// earliest added one (100 before 200); authors and titles run from high to low. Equal values give
// false both ways, which the sort needs for a consistent order.
bool TaskRowLess(const BookRecord& a, const BookRecord& b, int32_t key) {
  switch (key) {
    case kTaskSortLastOpen:
      return a.LastOpenTime > b.LastOpenTime;
    case kTaskSortAdded:
      return a.AddedTime < b.AddedTime;
    case kTaskSortAuthor:
      return a.Author > b.Author;
    case kTaskSortName:
      return a.Title > b.Title;
    default:
      return false;
  }
}

}  // namespace

// ---- TaskRow ----

TaskRow::TaskRow(const BookRecord& book) : book_(book) {
  SetContextMenuEnabled(true);
  SetBkColor2(kRowBkColor2);
  // Set before any cell exists; BuildCells reads the state later to choose the start button's
  // look.
  if (book_.DownloadState == 1) state_ = TASK_ROW_FINISHED;
  // The second line shows only while the book downloads.
  SetLineVisible(kSecondLine, false);
  // What the window's context menu reads to offer the other groups.
  SetAttribute(L"group", book_.GroupId);
}

// A row holds cells, not child controls, so it does not answer for the
// container type.
UiControl* TaskRow::Cast(int32_t typeId) {
  return typeId == kTypeTaskRow ? this : UiListRow::Cast(typeId);
}

void TaskRow::DoInit() { UiListRow::DoInit(); }

// Every state change reaches for a cell first, which builds them: the cells
// follow the state from then on.
void TaskRow::BuildCells() {
  AddCell(kFirstLine, MakeCell(TaskRowCell::StartButton, UiCellKind::Picture, 16,
                               UiRect{7, 10, 2, 0}))
      .clickable = true;
  UiCell marker = MakeCell(TaskRowCell::CompleteMarker, UiCellKind::Picture, 19,
                           UiRect{0, 9, 6, 0});
  marker.color = kFinishedColor;
  AddCell(kFirstLine, std::move(marker));
  UiCell check = MakeCell(TaskRowCell::Check, UiCellKind::Check, 13, UiRect{0, 8, 8, 0});
  check.clickable = true;
  check.toolTip = L"选择";
  AddCell(kFirstLine, std::move(check));
  AddCell(kFirstLine, MakeLink(TaskRowCell::NameLink, 144, kNameColor));
  AddCell(kFirstLine, MakeLink(TaskRowCell::LastReadLink, 0, kLastReadColor));
  AddCell(kFirstLine, MakeLink(TaskRowCell::NewestLink, 0, kGreyColor));
  UiCell date = MakeCell(TaskRowCell::Date, UiCellKind::Text, 88, UiRect{0, 8, 0, 0});
  date.color = kGreyColor;
  AddCell(kFirstLine, std::move(date));

  AddCell(kSecondLine,
          MakeCell(TaskRowCell::StatusText, UiCellKind::Text, 168, UiRect{52, 8, 0, 0}));
  UiCell counter = MakeCell(TaskRowCell::Counter, UiCellKind::Text, 128, UiRect{0, 8, 0, 0});
  counter.color = kBlueColor;
  counter.text = kCounterInitial;
  AddCell(kSecondLine, std::move(counter));
  UiCell resume = MakeCell(TaskRowCell::ResumeButton, UiCellKind::Button, 92, UiRect{0, 4, 0, 3});
  resume.color = kBlueColor;
  resume.clickable = true;
  resume.text = kResumeCaption;
  resume.image = kImageResume;
  resume.visible = false;
  AddCell(kSecondLine, std::move(resume));
  UiCell pause = resume;
  pause.id = static_cast<int32_t>(TaskRowCell::PauseButton);
  pause.text = kPauseCaption;
  pause.image = kImagePause;
  pause.visible = true;
  AddCell(kSecondLine, std::move(pause));
  UiCell bar = MakeCell(TaskRowCell::Progress, UiCellKind::Progress, 0, UiRect{8, 12, 12, 0});
  bar.bkColor = kProgressBkColor;
  bar.barColor = kBlueColor;
  AddCell(kSecondLine, std::move(bar));
  // The state may have been set long before the cells were built, so the button is chosen from it
  // here rather than assumed idle.
  if (state_ == TASK_ROW_FINISHED) {
    SetStartButton(false, kImageFinished, kFinishedTip);
  } else {
    SetStartButton(true, kImageStart, kStartTip);
  }
  // Last, because it writes into the cells added above. The record doesn't change; the call fills
  // in the titles, the date and the complete marker by the same path as a later update.
  SetBook(book_);
}

// Changes the record and the texts but not the download state; Place calls MarkFinished for that.
void TaskRow::SetBook(const BookRecord& book) {
  book_ = book;
  // What the window's context menu reads to offer the other groups.
  SetAttribute(L"group", book_.GroupId);
  // Asking for a cell would build them all, so a row not yet drawn just keeps the record, and
  // BuildCells shows it later.
  if (!HasCells()) return;
  if (UiCell* name = Cell(TaskRowCell::NameLink)) name->text = book_.Title;
  if (UiCell* lastRead = Cell(TaskRowCell::LastReadLink)) lastRead->text = book_.ReadChapterTitle;
  if (UiCell* newest = Cell(TaskRowCell::NewestLink)) {
    newest->text = book_.LatestChapterTitle;
    newest->color = book_.HasUpdate ? kNewestUpdatedColor : kGreyColor;
  }
  if (UiCell* marker = Cell(TaskRowCell::CompleteMarker)) {
    // 0 means the book is no longer being serialised. Otherwise picture and tip are emptied, so a
    // book that resumes loses its marker.
    const bool complete = book_.Serialising == 0;
    marker->image = complete ? kImageComplete : std::wstring();
    marker->toolTip = complete ? kCompleteTip : L"";
  }
  if (UiCell* date = Cell(TaskRowCell::Date)) date->text = DateText(book_.UpdateTime);
  Changed();
}

bool TaskRow::IsChecked() const {
  // A row never drawn was never ticked.
  if (!HasCells()) return false;
  const UiCell* check = Cell(TaskRowCell::Check);
  return check != nullptr && check->checked;
}

// Unticking a row without cells has nothing to do, while ticking one builds them. No notification
// is sent from here, unlike a click on the box, so a caller that changes ticks must refresh
// whatever depends on them.
void TaskRow::SetChecked(bool checked) {
  if (!checked && !HasCells()) return;
  UiCell* check = Cell(TaskRowCell::Check);
  if (check == nullptr || check->checked == checked) return;
  check->checked = checked;
  Changed();
}

int32_t TaskRow::GetProgress() const {
  if (!HasCells()) return 0;
  const UiCell* bar = Cell(TaskRowCell::Progress);
  return bar ? bar->value : 0;
}

// The colour follows the picture: the finished tick has its own, the rest share one. No redraw is
// asked for here; the callers finish with a step that does.
void TaskRow::SetStartButton(bool enabled, const std::wstring& image,
                             const std::wstring& toolTip) {
  UiCell* start = Cell(TaskRowCell::StartButton);
  if (start == nullptr) return;
  start->enabled = enabled;
  start->image = image;
  start->color = image == kImageFinished ? kFinishedColor : kStartColor;
  start->toolTip = toolTip;
}

// Clamped to the bar's range: 120 becomes 100 and -5 becomes 0.
void TaskRow::SetProgressValue(int32_t percent) {
  if (UiCell* bar = Cell(TaskRowCell::Progress)) bar->value = std::clamp(percent, 0, 100);
}

// Callers edit cells first and end here. If the line's visibility flips, SetLineVisible carries
// the change; if not, Changed is still needed to show the edited cells.
void TaskRow::ShowSecondLine(bool show) {
  const UiRowLine* line = GetLine(kSecondLine);
  if (line != nullptr && line->visible != show) {
    SetLineVisible(kSecondLine, show);
  } else {
    Changed();
  }
}

void TaskRow::Notify(int32_t type) {
  // A row that isn't attached to a window has no manager, and its notification is dropped.
  if (PaintManager* manager = GetManager()) manager->SendNotify(this, type);
}

// Works from the idle state alone, so a second click on a running row can't ask for the same
// download twice. State and cells are set before the notification: a listener that marks the row
// failed at once isn't overwritten afterwards.
void TaskRow::Start() {
  if (state_ != TASK_ROW_IDLE) return;
  state_ = TASK_ROW_RUNNING;
  SetStartButton(false, kImageRunning, L"");
  if (UiCell* resume = Cell(TaskRowCell::ResumeButton)) resume->visible = false;
  if (UiCell* pause = Cell(TaskRowCell::PauseButton)) pause->visible = true;
  if (UiCell* status = Cell(TaskRowCell::StatusText)) {
    status->text = kWaitingText;
    status->color = kBlueColor;
    status->image = kImageWaiting;
  }
  if (UiCell* counter = Cell(TaskRowCell::Counter)) counter->text = kCounterInitial;
  ShowSecondLine(true);
  Notify(NOTIFY_TASK_START);
}

// Has no state test: an idle or finished row also turns idle and sends the notification. Removing
// rows relies on this to end their jobs whatever the row shows.
void TaskRow::Stop() {
  state_ = TASK_ROW_IDLE;
  SetStartButton(true, kImageStart, kStartTip);
  SetProgressValue(0);
  ShowSecondLine(false);
  Notify(NOTIFY_TASK_STOP);
}

// Makes a finished row startable again, since Start refuses any state but idle. It sends no
// notification, because no job is running for the row.
void TaskRow::Rearm() {
  if (state_ != TASK_ROW_FINISHED) return;
  state_ = TASK_ROW_IDLE;
  // Rows the window keeps out of the job registry say "again" instead.
  SetStartButton(true, kImageStart,
                 GetTag() == kTaskRowTagIgnored ? kStartAgainTip : kStartTip);
  SetProgressValue(0);
  ShowSecondLine(false);
}

void TaskRow::MarkFailed() {
  // Idle rather than a state of its own, so that the resume button can go through Start. The
  // second line stays as it was, with the error in place of the status and the progress reached so
  // far.
  state_ = TASK_ROW_IDLE;
  SetStartButton(true, kImageStart, kStartTip);
  if (UiCell* resume = Cell(TaskRowCell::ResumeButton)) resume->visible = true;
  if (UiCell* pause = Cell(TaskRowCell::PauseButton)) pause->visible = false;
  if (UiCell* status = Cell(TaskRowCell::StatusText)) {
    status->text = kFailedText;
    status->color = kFailedColor;
    status->image = kImageFailed;
  }
  Changed();
}

// From here Start does nothing until Rearm or Stop makes the row idle again.
void TaskRow::MarkFinished() {
  state_ = TASK_ROW_FINISHED;
  SetStartButton(false, kImageFinished, kFinishedTip);
  SetProgressValue(0);
  ShowSecondLine(false);
}

// index counts from 0. The counter shows it plus one, while the percentage uses it as it is: index
// 4 of 10 reads as chapter 5 of 10 and 40 percent. A total of 0 leaves 100 percent and the
// all-done text, and avoids dividing by zero.
void TaskRow::SetProgress(int32_t index, int32_t total) {
  wchar_t buffer[64];
  if (UiCell* counter = Cell(TaskRowCell::Counter)) {
    swprintf(buffer, 64, kCounterPattern, index + 1, total);
    counter->text = buffer;
  }
  int32_t percent = 100;
  std::wstring status = kAllDoneText;
  if (total != 0) {
    // Multiplied in 64 bits, since an index above 21474836 times 100 would overflow 32.
    percent = static_cast<int32_t>(static_cast<int64_t>(index) * 100 / total);
    swprintf(buffer, 64, kPercentPattern, percent);
    status = buffer;
  }
  if (UiCell* text = Cell(TaskRowCell::StatusText)) {
    text->text = status;
    text->image = kImagePercent;
  }
  SetProgressValue(percent);
  Changed();
}

bool TaskRow::OnEvent(UiEvent& event) {
  // Returning false leaves the event unhandled; a hidden or disabled row and events sent by other
  // controls end here.
  if (event.sender != this || !IsVisible() || !IsEnabled()) return false;
  // Return on the row (a double click, an assistive activation) opens its book.
  if (event.kind == UiEventKind::ItemActivate) {
    Notify(NOTIFY_ROW_OPEN_BOOK);
    return true;
  }
  if (event.kind != UiEventKind::Click) return false;
  switch (static_cast<TaskRowCell>(event.cell)) {
    case TaskRowCell::StartButton:
    // MarkFailed left the row idle, so resuming is an ordinary start.
    case TaskRowCell::ResumeButton:
      Start();
      return true;
    // Pausing is a full stop for the row: the bar returns to 0, the second line hides and the
    // start button comes back.
    case TaskRowCell::PauseButton:
      Stop();
      return true;
    case TaskRowCell::NameLink:
      Notify(NOTIFY_ROW_OPEN_BOOK);
      return true;
    case TaskRowCell::LastReadLink:
      // The click counts as handled even when there is no chapter to open.
      if (!book_.ReadChapterTitle.empty()) Notify(NOTIFY_ROW_OPEN_BOOK);
      return true;
    case TaskRowCell::NewestLink:
      if (!book_.LatestChapterTitle.empty()) Notify(NOTIFY_ROW_OPEN_NEWEST);
      return true;
    case TaskRowCell::Check:
      Notify(kNotifySelectChanged);
      return true;
    default:
      return false;
  }
}

// ---- TaskListView ----

// Rows are clicked, never selected: a click on a link or button would
// otherwise also select its row.
TaskListView::TaskListView() {
  SetLineHeight(kLineHeight);
  SetSelectable(false);
}

UiControl* TaskListView::Cast(int32_t typeId) {
  return typeId == kTypeTaskListView ? this : UiListView::Cast(typeId);
}

TaskRow* TaskListView::FindTaskRow(const std::wstring& source, const std::wstring& key) const {
  return AsTaskRow(FindRow(source, key));
}

// Updates the book's row or adds one, and returns null if it can't be added. It neither sorts nor
// filters; callers do that once after placing their books.
TaskRow* TaskListView::Place(const BookRecord& book) {
  if (TaskRow* row = FindTaskRow(book.Source, book.BookId)) {
    // Compared before SetBook replaces the old record. Only the change to 1 finishes the row: one
    // that was rearmed while its record still says 1 keeps its idle or running state on a refresh.
    if (book.DownloadState == 1 && row->GetBook().DownloadState != 1) row->MarkFinished();
    row->SetBook(book);
    return row;
  }
  auto* row = new TaskRow(book);
  if (!Add(row)) {
    // The list didn't take the row, so it is still owned here.
    delete row;
    return nullptr;
  }
  // The key is what FindTaskRow looks up; without it the next update would add the book a second
  // time.
  SetRowKey(row, book.Source, book.BookId);
  return row;
}

void TaskListView::AddOrUpdate(const BookRecord& book) {
  BeginUpdate();
  Place(book);
  FilterRows();
  SortRows();
  Restripe();
  EndUpdate();
}

void TaskListView::Remove(const std::wstring& source, const std::wstring& key) {
  TaskRow* row = FindTaskRow(source, key);
  if (row == nullptr) return;
  // Stopped while still in the list, because the notification passes the row itself as its sender.
  row->Stop();
  BeginUpdate();
  UiListView::Remove(row);
  Restripe();
  EndUpdate();
}

// Makes the task rows match the given books: rows are updated or added, and those without a book
// go. A book listed twice updates one row, and the later record stays. An empty vector removes
// every task row, while rows of other kinds are left alone.
void TaskListView::Synchronize(const std::vector<BookRecord>& books) {
  BeginUpdate();
  std::unordered_set<const UiControl*> kept;
  kept.reserve(books.size());
  for (const BookRecord& book : books) {
    if (TaskRow* row = Place(book)) kept.insert(row);
  }
  // Collected first and removed afterwards, since removing during the walk would shift the indexes
  // and skip rows.
  std::vector<TaskRow*> gone;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TaskRow* row = AsTaskRow(GetItemAt(i));
    if (row != nullptr && kept.count(row) == 0) gone.push_back(row);
  }
  if (!gone.empty()) {
    // Stopped first, as Remove does, so that every removed row's job ends.
    for (TaskRow* row : gone) row->Stop();
    const std::unordered_set<const UiControl*> doomed(gone.begin(), gone.end());
    RemoveIf([&](UiControl* control) { return doomed.count(control) != 0; });
  }
  FilterRows();
  SortRows();
  Restripe();
  EndUpdate();
}

// Besides stopping the downloads this empties the list, rows of other kinds included.
void TaskListView::StopAll() {
  BeginUpdate();
  for (int32_t i = 0; i < GetCount(); ++i) {
    if (TaskRow* row = AsTaskRow(GetItemAt(i))) row->Stop();
  }
  RemoveAll();
  EndUpdate();
}

// A row must pass both the group and the text. No group name, or the one for all books, lets every
// group through; the local group also takes imported books by their source, whatever group they
// carry.
bool TaskListView::PassesFilter(const TaskRow& row) const {
  const BookRecord& book = row.GetBook();
  const bool inGroup = groupName_.empty() || groupName_ == kGroupAll ||
                       book.GroupId == groupName_ ||
                       (groupName_ == kGroupLocal && book.Source == kLocalImportSourceName);
  if (!inGroup) return false;
  if (filterText_.empty()) return true;
  // FindNoCase gives a position, so 0 is a match at the very start and counts. A match in either
  // title or author is enough.
  return FindNoCase(book.Title, filterText_) >= 0 || FindNoCase(book.Author, filterText_) >= 0;
}

void TaskListView::FilterRows() {
  UiListView::ApplyFilter([this](UiControl* control) {
    const TaskRow* row = AsTaskRow(control);
    // Rows of other kinds keep the visibility they have.
    return row ? PassesFilter(*row) : control->IsVisible();
  });
}

void TaskListView::ApplyFilter(const std::wstring& text) {
  filterText_ = text;
  // Trimmed so that a text made up of just those characters becomes empty and filters nothing out.
  TrimLeft(filterText_, kTaskFilterTrimSet);
  TrimRight(filterText_, kTaskFilterTrimSet);
  FilterRows();
  Invalidate();
}

// Colours alternate over visible rows: with the second of three rows hidden, the first and third
// get the two different stripes. The cast expects each item to be a UiListRow.
void TaskListView::Restripe() {
  bool first = true;
  for (int32_t i = 0; i < GetCount(); ++i) {
    auto* row = static_cast<UiListRow*>(GetItemAt(i));
    if (!row->IsVisible()) continue;
    row->SetRowBkColor(first ? kStripeFirst : kStripeSecond);
    first = !first;
  }
}

// Hidden rows keep their ticks, so ticking all under a filter touches just what the user sees. The
// result is the number of items in the list, not of rows changed.
int32_t TaskListView::CheckAll(bool checked) {
  for (int32_t i = 0; i < GetCount(); ++i) {
    TaskRow* row = AsTaskRow(GetItemAt(i));
    if (row != nullptr && row->IsVisible()) row->SetChecked(checked);
  }
  return GetCount();
}

// Ticked rows hidden by the filter are included. The records are copies, so the caller may remove
// the rows while working through them.
void TaskListView::GetCheckedBooks(std::vector<BookRecord>& books) const {
  books.clear();
  for (int32_t i = 0; i < GetCount(); ++i) {
    TaskRow* row = AsTaskRow(GetItemAt(i));
    if (row != nullptr && row->IsChecked()) books.push_back(row->GetBook());
  }
}

int32_t TaskListView::CountChecked() const {
  int32_t count = 0;
  for (int32_t i = 0; i < GetCount(); ++i) {
    TaskRow* row = AsTaskRow(GetItemAt(i));
    if (row != nullptr && row->IsChecked()) ++count;
  }
  return count;
}

void TaskListView::SortRows() {
  const int32_t key = gSortKey;
  // Any other key keeps the order (an unstable sort would not).
  if (key < kTaskSortLastOpen || key > kTaskSortName) return;
  SortItems([key](UiControl* a, UiControl* b) {
    const TaskRow* left = AsTaskRow(a);
    const TaskRow* right = AsTaskRow(b);
    // Other items go last, in any order.
    if (left == nullptr || right == nullptr) return left != nullptr && right == nullptr;
    return TaskRowLess(left->GetBook(), right->GetBook(), key);
  });
}

// The key is stored even when SortRows doesn't know it; the rows then keep their present order
// until a known key is set.
void TaskListView::SortBy(int32_t key) {
  gSortKey = key;
  SortRows();
}

int32_t TaskListView::GetSortKey() { return gSortKey; }

void TaskListView::StartChecked() {
  for (int32_t i = 0; i < GetCount(); ++i) {
    TaskRow* row = AsTaskRow(GetItemAt(i));
    // Running and finished rows are passed over although ticked.
    if (row != nullptr && row->IsChecked() && row->GetState() == TASK_ROW_IDLE) row->Start();
  }
}

// A book without a row is ignored here and in the three methods below, so a report arriving after
// its row was removed does nothing.
void TaskListView::RearmRow(const std::wstring& source, const std::wstring& key) {
  if (TaskRow* row = FindTaskRow(source, key)) row->Rearm();
}

void TaskListView::MarkRowFailed(const std::wstring& source, const std::wstring& key) {
  if (TaskRow* row = FindTaskRow(source, key)) row->MarkFailed();
}

void TaskListView::MarkRowFinished(const std::wstring& source, const std::wstring& key) {
  if (TaskRow* row = FindTaskRow(source, key)) row->MarkFinished();
}

void TaskListView::SetRowProgress(const std::wstring& source, const std::wstring& key,
                                  int32_t index, int32_t total) {
  if (TaskRow* row = FindTaskRow(source, key)) row->SetProgress(index, total);
}

}  // namespace lumvel
