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

class TaskRow : public UiListRow {
 public:
  explicit TaskRow(const BookRecord& book);
  int32_t GetTypeId() const override { return kTypeTaskRow; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"TaskRow"; }
  // Builds the cells (the kit runs it when the row joins the list).
  void DoInit() override;
  bool OnEvent(UiEvent& event) override;

  void SetBook(const BookRecord& book);
  const BookRecord& GetBook() const { return book_; }
  int32_t GetState() const { return state_; }
  bool IsChecked() const;
  void SetChecked(bool checked);
  // The progress bar's value (0 to 100).
  int32_t GetProgress() const;

  void Start();
  void Stop();
  void Rearm();
  void MarkFailed();
  void MarkFinished();
  void SetProgress(int32_t index, int32_t total);

 private:
  BookRecord book_;
  int32_t state_ = TASK_ROW_IDLE;
};

class TaskListView : public UiListView {
 public:
  TaskListView();
  int32_t GetTypeId() const override { return kTypeTaskListView; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"TaskListView"; }

  void AddOrUpdate(const BookRecord& book);
  using UiListView::Remove;
  void Remove(const std::wstring& source, const std::wstring& key);
  // Rows for exactly these books, filtered and sorted once.
  void Synchronize(const std::vector<BookRecord>& books);
  void StopAll();
  void ApplyFilter(const std::wstring& text);
  void Restripe();
  // Ticks or clears every visible row; returns the number of items.
  int32_t CheckAll(bool checked);
  void GetCheckedBooks(std::vector<BookRecord>& books) const;
  int32_t CountChecked() const;
  void SortBy(int32_t key);
  static int32_t GetSortKey();
  void StartChecked();
  void RearmRow(const std::wstring& source, const std::wstring& key);
  void MarkRowFailed(const std::wstring& source, const std::wstring& key);
  void MarkRowFinished(const std::wstring& source, const std::wstring& key);
  void SetRowProgress(const std::wstring& source, const std::wstring& key, int32_t index,
                      int32_t total);
  TaskRow* FindTaskRow(const std::wstring& source, const std::wstring& key) const;

  void SetGroupName(const std::wstring& name) { groupName_ = name; }
  const std::wstring& GetGroupName() const { return groupName_; }
  const std::wstring& GetFilterText() const { return filterText_; }

 private:
  bool PassesFilter(const TaskRow& row) const;
  void SortRows();
  std::wstring filterText_;
  std::wstring groupName_;
};

}  // namespace lumvel
