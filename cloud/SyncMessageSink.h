#pragma once

// How the sync client reaches windows: only by posted messages, through an
// interface that the bookshelf window implements (tests use a recorder).
// Every operation may be called on any thread and must only queue the
// message for the user-interface thread.

#include <cstdint>
#include <string>

namespace lumvel {

// Window-local message numbers of the bookshelf window (and one of the
// reading window) that the sync client posts.
inline constexpr uint32_t WM_BOOK_ROW_STATUS = 2026;  // wParam: a SyncRowStatus
inline constexpr uint32_t WM_SHELF_RELOAD_LISTS = 2044;
inline constexpr uint32_t WM_GROUPS_CHANGED = 2046;
inline constexpr uint32_t WM_SHELF_SYNCED = 2053;
inline constexpr uint32_t WM_ACCOUNT_PROFILE_READY = 2054;  // to the reading window
inline constexpr uint32_t WM_SYNC_FINISHED = 2055;
inline constexpr uint32_t WM_SYNC_BUSY = 2060;
inline constexpr uint32_t WM_SYNC_SHELF_EMPTY_CHECK = 2061;

// wParam of WM_BOOK_ROW_STATUS.
inline constexpr int32_t kRowStatusBusy = 0;
inline constexpr int32_t kRowStatusFailed = 1;
inline constexpr int32_t kRowStatusUploaded = 2;

class SyncMessageSink {
 public:
  // A message for the bookshelf window. `bookId` is the book's id for
  // WM_BOOK_ROW_STATUS and "" for every other message; the sink owns its
  // copy (no heap text crosses to the window).
  virtual void PostToShelf(uint32_t message, int32_t wParam, const std::wstring& bookId) = 0;
  // A message for the reading window; dropped when no reading window is open.
  virtual void PostToReader(uint32_t message) = 0;

 protected:
  ~SyncMessageSink() = default;
};

}  // namespace lumvel
