#pragma once

// The recent books list (control 249): the names of at most 30 books, most
// recently opened first. A click on a row opens its book; the remove button
// shown while the pointer is over the row removes it from the history.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Records.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/ShelfNotifications.h"

namespace lumvel {

inline constexpr size_t kRecentListMax = 30;

enum class RecentRowCell : int32_t {
  Name = 1,
  HoverButton,
};

class RecentRow : public UiListRow {
 public:
  RecentRow(const std::wstring& source, const std::wstring& name, const std::wstring& key,
            const std::wstring& timeText);
  int32_t GetTypeId() const override { return kTypeRecentRow; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"RecentRow"; }
  void DoInit() override;
  bool OnEvent(UiEvent& event) override;

  const std::wstring& GetSource() const { return source_; }
  const std::wstring& GetBookName() const { return name_; }
  const std::wstring& GetKey() const { return key_; }
  const std::wstring& GetTimeText() const { return timeText_; }
  void SetTimeText(const std::wstring& text) { timeText_ = text; }

 private:
  std::wstring source_;
  std::wstring name_;
  std::wstring key_;
  std::wstring timeText_;
};

class RecentListView : public UiListView {
 public:
  RecentListView();
  int32_t GetTypeId() const override { return kTypeRecentListView; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"RecentListView"; }

  // Rows for the 30 most recently opened books; `books` is left sorted
  // newest first.
  void Fill(std::vector<BookRecord>& books);
  // Reads the book's last-open time from the database and re-sorts.
  void UpdateTime(const std::wstring& source, const std::wstring& key);
  using UiListView::Remove;
  void Remove(const std::wstring& source, const std::wstring& key);
  RecentRow* FindRecentRow(const std::wstring& source, const std::wstring& key) const;
};

}  // namespace lumvel
