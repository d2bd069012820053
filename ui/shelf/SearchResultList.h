#pragma once

// The search result list (control 282): the hits of a multi-site search
// grouped by book. A SearchBookItem (one per name and author) heads the
// SearchSourceRows of the sites that have the book; a click on a source
// row opens that site's book (NOTIFY_SEARCH_SOURCE_OPEN).
//
// In the list, every item and every source row is one row of one line;
// an item's source rows follow it in the order they came. The 2nd, 4th, ...
// items and their source rows are shaded.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Records.h"
#include "ui/kit/UiListView.h"
#include "ui/shelf/ShelfNotifications.h"

namespace lumvel {

class SearchSourceRow;

enum class SearchRowCell : int32_t {
  BookIcon = 1,
  Title,
  AuthorLabel,
  Author,
  Description,
  Site,
  ReadButton,
};

class SearchBookItem : public UiListRow {
 public:
  SearchBookItem(const std::wstring& name, const std::wstring& author, const std::wstring& keyword);
  int32_t GetTypeId() const override { return kTypeSearchBookItem; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"SearchBookItem"; }
  void DoInit() override;

  // Adds a source row for the hit (after the item's last source row) unless
  // one has its key and site name, both compared ignoring case. The item
  // must be in a list; otherwise nothing happens.
  void AddSource(const SearchHitRecord& hit);
  const std::wstring& GetBookName() const { return name_; }
  const std::wstring& GetAuthor() const { return author_; }
  const std::wstring& GetKeyword() const { return keyword_; }
  const std::vector<SearchSourceRow*>& GetSources() const { return sources_; }
  // The title cell's markup: the name escaped, its first match of the
  // keyword (ignoring case) highlighted; unmarked when the keyword is empty
  // or does not occur.
  static std::wstring TitleMarkup(const std::wstring& name, const std::wstring& keyword);

 private:
  friend class SearchResultList;
  // The background of the item's header and of its source rows.
  void SetItemBkColor(uint32_t argb);
  std::wstring name_;
  std::wstring author_;
  std::wstring keyword_;
  std::vector<SearchSourceRow*> sources_;
};

class SearchSourceRow : public UiListRow {
 public:
  SearchSourceRow(const std::wstring& siteName, const std::wstring& key,
                  const std::wstring& siteLabel, const std::wstring& description);
  int32_t GetTypeId() const override { return kTypeSearchSourceRow; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"SearchSourceRow"; }
  void DoInit() override;
  bool OnEvent(UiEvent& event) override;

  std::wstring GetSiteName() const { return siteName_; }
  std::wstring GetKey() const { return key_; }
  const std::wstring& GetSiteLabel() const { return siteLabel_; }
  const std::wstring& GetDescription() const { return description_; }
  // The book item the row belongs to; null before it is placed.
  SearchBookItem* GetItem() const { return item_; }

 private:
  friend class SearchBookItem;
  friend class SearchResultList;
  // Sends NOTIFY_SEARCH_SOURCE_OPEN when the row is shown, enabled and in a window.
  void Open();
  SearchBookItem* item_ = nullptr;
  int64_t lastClickUs_ = INT64_MIN / 2;  // monotonic time of the last click
  std::wstring siteName_;
  std::wstring key_;
  std::wstring siteLabel_;
  std::wstring description_;
};

class SearchResultList : public UiListView {
 public:
  SearchResultList();
  int32_t GetTypeId() const override { return kTypeSearchResultList; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"SearchResultList"; }

  // Adds the hit under the book item of its name and author (ignoring
  // case), found by hash; a new item is appended when there is none. Costs
  // the same whatever the number of hits shown: call it outside
  // BeginUpdate / EndUpdate, which rebuild the whole model.
  void AddHit(const SearchHitRecord& hit);
  // The book items in the order they were added.
  const std::vector<SearchBookItem*>& GetBookItems() const { return books_; }
  SearchBookItem* FindBookItem(const std::wstring& name, const std::wstring& author) const;
  void RemoveAll() override;
  // A removed item takes its source rows with it.
  bool Remove(UiControl* control, bool destroy = true) override;

 private:
  std::vector<SearchBookItem*> books_;
  std::unordered_map<std::wstring, SearchBookItem*> byName_;
  bool removingAll_ = false;
};

}  // namespace lumvel
