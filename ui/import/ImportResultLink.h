#pragma once

// One result line of the import window: a book that was imported is a
// green link that opens it (notification NOTIFY_IMPORT_LINK_OPEN with the
// line as sender); a file that failed is a red line and no link.

#include <string>

#include "ui/kit/UiControls.h"

namespace lumvel {

inline constexpr int32_t kTypeImportResultLink = 45;
inline constexpr int32_t NOTIFY_IMPORT_LINK_OPEN = 42;

inline constexpr uint32_t kImportLinkColour = 0xFF008720;
inline constexpr uint32_t kImportLinkHotColour = 0xFF0073BB;
inline constexpr uint32_t kImportFailedColour = 0xFFFF0000;

class ImportResultLink : public UiTextControl {
 public:
  // The book (source, key) a link opens; both empty for a failed line.
  ImportResultLink(std::wstring source, std::wstring bookId, std::wstring text, bool isLink);
  int32_t GetTypeId() const override { return kTypeImportResultLink; }
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"ImportResultLink"; }

  const std::wstring& GetSource() const { return source_; }
  const std::wstring& GetBookId() const { return bookId_; }
  bool IsLink() const { return isLink_; }

  // Text, height and colours once the line joins a window.
  void DoInit() override;
  // A click on a visible, enabled link becomes NOTIFY_IMPORT_LINK_OPEN.
  bool OnEvent(UiEvent& event) override;

 private:
  std::wstring source_;
  std::wstring bookId_;
  std::wstring text_;
  bool isLink_;
};

}  // namespace lumvel
