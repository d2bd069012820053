#pragma once

// What the news popup tells its owner (the main window).

#include <string>

namespace lumvel {

class NewsPopup;

class NewsPopupListener {
 public:
  virtual ~NewsPopupListener() = default;
  // The user chose the open button on the book (source name, book key) that
  // `popup` showed; the popup hides itself after the call.
  virtual void OnNewsChosen(NewsPopup* popup, const std::wstring& sourceName,
                            const std::wstring& bookKey) = 0;
};

}  // namespace lumvel
