#pragma once

// The download-task list (control 114): one TaskRow per bookshelf book with
// the state of its full download. A row has a start control, a check box,
// links to the book, its last-read and its newest chapter, and the date of
// its last update; while the book downloads a second line shows a status
// text, the chapter counter, resume and pause buttons and a progress bar.
// The list filters by group and text and sorts by one of four keys.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Records.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/ShelfNotifications.h"

namespace lumvel {

// Task row states.
inline constexpr int32_t TASK_ROW_FINISHED = 1;
inline constexpr int32_t TASK_ROW_RUNNING = 3;
inline constexpr int32_t TASK_ROW_IDLE = 5;

// Characters trimmed from both ends of a filter text.
inline constexpr wchar_t kTaskFilterTrimSet[] = L" \t\r\n\u3000";

// Sort keys of TaskListView::SortBy.
inline constexpr int32_t kTaskSortLastOpen = 0;
inline constexpr int32_t kTaskSortAdded = 1;
inline constexpr int32_t kTaskSortAuthor = 2;
inline constexpr int32_t kTaskSortName = 3;

enum class TaskRowCell : int32_t {
  StartButton = 1,
  CompleteMarker,
  Check,
  NameLink,
  LastReadLink,
  NewestLink,
  Date,
  StatusText,
  Counter,
  ResumeButton,
  PauseButton,
  Progress,
};

// A row: line 0 holds the start control, the complete marker, the check box,
// the links and the date; line 1 (status, counter, resume, pause and the
// progress bar) shows while the book downloads, and stays after a failure.
// Notifications go out with the row as sender, only while it has a manager.
class TaskRow : public UiListRow {
 public:
  explicit TaskRow(const BookRecord& book);
  int32_t GetTypeId() const override { return kTypeTaskRow; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"TaskRow"; }
  void DoInit() override;
  bool OnEvent(UiEvent& event) override;

  void SetBook(const BookRecord& book);
  const BookRecord& GetBook() const { return book_; }
  int32_t GetState() const { return state_; }
  bool IsChecked() const;
  void SetChecked(bool checked);
  // The progress bar's value (0 to 100).
  int32_t GetProgress() const;

  // Idle only: running, second line shown, NOTIFY_TASK_START.
  void Start();
  // Any state: idle, progress 0, second line hidden, NOTIFY_TASK_STOP.
  void Stop();
  // Finished only: idle again, progress 0, second line hidden; no notification.
  void Rearm();
  // Idle with the failed text and the resume button; the second line and
  // the progress stay as they are; no notification.
  void MarkFailed();
  // Finished, progress 0, second line hidden; no notification.
  void MarkFinished();
  // The counter shows (index + 1, total); the bar index * 100 / total
  // percent (100 with the "all done" text when total is 0).
  void SetProgress(int32_t index, int32_t total);

 protected:
  // Cells are made when the row is first drawn or looked at; until then the
  // row's state lives in its fields.
  void BuildCells() override;

 private:
  UiCell* Cell(TaskRowCell id) { return MutableCell(static_cast<int32_t>(id)); }
  const UiCell* Cell(TaskRowCell id) const { return FindCell(static_cast<int32_t>(id)); }
  void SetStartButton(bool enabled, const std::wstring& image, const std::wstring& toolTip);
  void SetProgressValue(int32_t percent);
  void ShowSecondLine(bool show);
  void Notify(int32_t type);

  BookRecord book_;
  int32_t state_ = TASK_ROW_IDLE;
  int64_t lastClickUs_ = INT64_MIN / 2;  // monotonic time of the last click
};

class TaskListView : public UiListView {
 public:
  TaskListView();
  int32_t GetTypeId() const override { return kTypeTaskListView; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"TaskListView"; }

  // Updates the book's row (a downloaded flag turning 1 finishes it) or
  // appends a new one; then filters, sorts and restripes.
  void AddOrUpdate(const BookRecord& book);
  using UiListView::Remove;
  // Stops the book's row (NOTIFY_TASK_STOP) and removes it to the delayed
  // clean-up; nothing when no row matches.
  void Remove(const std::wstring& source, const std::wstring& key);
  // Rows for exactly these books: every record updates or appends its row,
  // the rows of books not given are stopped and removed, then the list is
  // filtered, sorted and restriped once (one model rebuild).
  void Synchronize(const std::vector<BookRecord>& books);
  // Every row stops (NOTIFY_TASK_STOP each), then every row goes.
  void StopAll();
  // Keeps `text` trimmed of kTaskFilterTrimSet and shows the rows of the
  // group whose book's name or author contains it, ignoring case.
  void ApplyFilter(const std::wstring& text);
  // Visible rows alternate between two backgrounds, the first the lighter.
  void Restripe();
  // Ticks or clears every visible row; returns the number of items.
  int32_t CheckAll(bool checked);
  void GetCheckedBooks(std::vector<BookRecord>& books) const;
  int32_t CountChecked() const;
  // Stores the key (shared by every task list; 0 until chosen) and sorts.
  void SortBy(int32_t key);
  static int32_t GetSortKey();
  void StartChecked();
  void RearmRow(const std::wstring& source, const std::wstring& key);
  void MarkRowFailed(const std::wstring& source, const std::wstring& key);
  void MarkRowFinished(const std::wstring& source, const std::wstring& key);
  void SetRowProgress(const std::wstring& source, const std::wstring& key, int32_t index,
                      int32_t total);
  // The row of (source, key), compared ignoring case; null when none.
  TaskRow* FindTaskRow(const std::wstring& source, const std::wstring& key) const;

  void SetGroupName(const std::wstring& name) { groupName_ = name; }
  const std::wstring& GetGroupName() const { return groupName_; }
  const std::wstring& GetFilterText() const { return filterText_; }

 private:
  bool PassesFilter(const TaskRow& row) const;
  // The book's row updated, or a new row appended; neither filter nor sort.
  TaskRow* Place(const BookRecord& book);
  void FilterRows();
  void SortRows();
  std::wstring filterText_;
  std::wstring groupName_;
};

}  // namespace lumvel
