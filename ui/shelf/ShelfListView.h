#pragma once

// The bookshelf list (control 138): one ShelfRow per book on the shelf,
// newest opened first. A row shows when the book was last opened, its name
// and author, the last chapter read, its site, whether it is still being
// serialised and whether its last change reached the sync service; it has a
// check box, a read button and a remove button shown while the pointer is
// over it.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/Records.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/ShelfNotifications.h"

namespace lumvel {

// Sync states of a shelf row.
inline constexpr int32_t SHELF_ROW_PLAIN = 0;
inline constexpr int32_t SHELF_ROW_SYNCED = 1;
inline constexpr int32_t SHELF_ROW_SYNCING = 2;
inline constexpr int32_t SHELF_ROW_SYNC_FAILED = 3;

// The cells of a shelf row.
enum class ShelfRowCell : int32_t {
  Check = 1,
  Date,
  Title,  // name and author over the last chapter read
  Site,
  Serialising,
  StatusButton,
  StatusText,
  HoverButton,
  ReadButton,
};

class ShelfRow : public UiListRow {
 public:
  explicit ShelfRow(const BookRecord& book);
  int32_t GetTypeId() const override { return kTypeShelfRow; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"ShelfRow"; }
  void DoInit() override;
  bool OnEvent(UiEvent& event) override;

  // Shows a sync state (SHELF_ROW_*).
  void SetStatus(int32_t status);
  int32_t GetStatus() const { return status_; }
  int32_t GetFailureCount() const { return failures_; }
  // Takes the record and rebuilds the date and last-read texts.
  void Refresh(const BookRecord& book);
  const BookRecord& GetBook() const { return book_; }
  // The row's record in the list (UpdateLastOpenTime changes its time).
  BookRecord& MutableBook() { return book_; }
  bool IsChecked() const;
  void SetChecked(bool checked);

  // The date text of a last-open time (seconds since 1970), as the row shows it.
  static std::wstring FormatOpenTime(int64_t seconds);

 protected:
  // Cells are made when the row is first drawn or looked at.
  void BuildCells() override;

 private:
  // Shows status_ in the status cells (once they exist).
  void ShowStatus();
  // Shows the date and last-read texts of book_ (once the cells exist).
  void ShowTexts();

  BookRecord book_;
  // The name-and-author line as the cells were made; Refresh keeps it (and
  // the site and serialising texts).
  std::wstring titleLine_;
  int32_t status_ = SHELF_ROW_PLAIN;
  int32_t failures_ = 0;
};

class ShelfListView : public UiListView {
 public:
  ShelfListView();
  int32_t GetTypeId() const override { return kTypeShelfListView; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"ShelfListView"; }

  // Rows for exactly these books (kept rows keep their status), sorted
  // newest opened first.
  void Fill(const std::vector<BookRecord>& books);
  void Restripe();
  using UiListView::Remove;
  void Remove(const std::wstring& source, const std::wstring& key);
  // Reads the book's last-open time from the database and re-sorts.
  void UpdateLastOpenTime(const std::wstring& source, const std::wstring& key);
  void CheckAll(bool checked);
  int32_t CountChecked() const;
  void GetCheckedBooks(std::vector<BookRecord>& books) const;
  void GetCheckedRows(std::vector<ShelfRow*>& rows) const;
  void GetAllBooks(std::vector<BookRecord>& books) const;
  void MarkSynced(const std::wstring& source, const std::wstring& key);
  void SetStatusById(const std::wstring& id, int32_t status);
  ShelfRow* FindShelfRow(const std::wstring& source, const std::wstring& key) const;

 private:
  void SortRows();
};

}  // namespace lumvel
