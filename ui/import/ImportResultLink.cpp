/*
 * Shows one import result and turns a click on a link into a notification; the receiver can read
 * the book's source and id from the sending line.
 */
#include "ui/import/ImportResultLink.h"

#include <utility>

#include "ui/kit/PaintManager.h"

namespace lumvel {

namespace {

constexpr int32_t kLineHeight = 16;
constexpr wchar_t kLinkTooltip[] = L"点击在阅读窗口中打开";

}  // namespace

ImportResultLink::ImportResultLink(std::wstring source, std::wstring bookId, std::wstring text,
                                   bool isLink)
    : source_(std::move(source)),
      bookId_(std::move(bookId)),
      text_(std::move(text)),
      isLink_(isLink) {}

UiControl* ImportResultLink::Cast(int32_t typeId) {
  // Answers for its own type id and leaves other ids to the base class.
  if (typeId == kTypeImportResultLink) return this;
  return UiTextControl::Cast(typeId);
}

void ImportResultLink::DoInit() {
  // The text waits in text_ from construction until this call.
  SetText(text_);
  SetFixedHeight(kLineHeight);
  SetEndEllipsis(true);
  SetPadding(UiRect{0, 8, 0, 0});  // the space above each line
  if (isLink_) {
    SetTextColor(kImportLinkColour);
    SetHotTextColor(kImportLinkHotColour);
    SetAttribute(L"tooltip", kLinkTooltip);
  } else {
    SetTextColor(kImportFailedColour);
  }
}

bool ImportResultLink::OnEvent(UiEvent& event) {
  // False means not handled here: other events, and clicks sent by another control.
  if (event.kind != UiEventKind::Click || event.sender != this) return false;
  // A failed line takes its clicks too: it opens nothing.
  if (isLink_ && IsVisible() && IsEnabled() && GetManager() != nullptr) {
    GetManager()->SendNotify(this, NOTIFY_IMPORT_LINK_OPEN);
  }
  return true;
}

}  // namespace lumvel
