#pragma once

// LibraryBrowser: the browser control of the main window's book-library
// area (its controls 281, 132 and 133): the novel-library, ranking and
// search pages of leafpack. The pages get their content from the service
// through the program: gotoUrl asks the host to fetch a service path, and
// the host hands the reply to the page's successCallback. Its page object
// LibraryExternal (dispatch ids 300 to 305) forwards every request to a
// LibraryBrowserHost. When a library page has loaded, the control hands it
// the address of the service's static files (setStaticDomain).
//
// The control shows local pages only. While the service is off, a page
// that asks for service content is told so (kServiceOffFunction) instead of
// waiting for a reply that never comes. User-interface thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/BrowserControl.h"

namespace lumvel {

// Type number of LibraryBrowser (UiControl::Cast).
inline constexpr int32_t kTypeLibraryBrowser = 25;

enum LibraryDispatchId : int32_t {
  DISPID_LIBRARY_SEARCH = 300,
  DISPID_LIBRARY_CONTROL_REQUEST = 301,
  DISPID_LIBRARY_SEARCH_EX = 302,
  DISPID_LIBRARY_CATEGORY = 303,
  DISPID_LIBRARY_GOTO_URL = 304,
  DISPID_LIBRARY_GOTO_BOOK = 305,
};

// The text a library page's address must contain to get the static address.
inline constexpr wchar_t kStaticDomainPageMark[] = L"/lumvel/pages/";
// The page function that tells a page the service is not set up.
inline constexpr wchar_t kServiceOffFunction[] = L"showServiceOff";

// The window that hosts library browsers (the main window). The control
// calls it only while it is set.
class LibraryBrowserHost {
 public:
  virtual ~LibraryBrowserHost() = default;
  // 0: the library page's request without arguments (id 301).
  virtual void OnLibraryRequest(int32_t controlId) = 0;
  // 1: a search: mode 0 for Search (the typed name), 1 for SearchEx (a
  // name, possibly joined with an extra text by kSearchSeparator).
  virtual void SearchBooks(const std::wstring& text, int32_t mode, int32_t controlId) = 0;
  // 2: a page of the novel library for a category and a status.
  virtual void ShowCategory(int32_t category, int32_t status, int32_t page) = 0;
  // 3: fetch the service path for the page (ServicePageAddress) and hand the
  // reply to its successCallback.
  virtual void FetchLibraryPage(const std::wstring& path, int32_t controlId) = 0;
  // 4: open a book chosen in a list page; the control passes 1 as flag.
  virtual void OpenBookFromList(const std::wstring& bookName, const std::wstring& bookId,
                                const std::wstring& lastChapter, int32_t flag,
                                int32_t controlId) = 0;
  // The address of the service's static files that the pages get; "" for none.
  std::wstring staticAddress;
};

class LibraryBrowser;

// The page object of a LibraryBrowser (embedded in it).
class LibraryExternal : public UiExternalObject {
 public:
  explicit LibraryExternal(LibraryBrowser& browser) : browser_(browser) {}
  const std::vector<ExternalName>& GetNames() const override;
  bool Invoke(int32_t id, const PageArguments& args) override;
  std::wstring GetProperty(int32_t) override { return std::wstring(); }

 private:
  LibraryBrowser& browser_;
};

class LibraryBrowser : public UiBrowserControl {
 public:
  LibraryBrowser();
  ~LibraryBrowser() override;

  int32_t GetTypeId() const override { return kTypeLibraryBrowser; }
  // This control for 25, 15, 19 and 1.
  UiControl* Cast(int32_t typeId) override;
  std::wstring GetClassName() const override { return L"LibraryBrowser"; }

  // The host (not owned; null for none); set before the control navigates.
  void SetHost(LibraryBrowserHost* host) { host_ = host; }
  LibraryBrowserHost* GetHost() const { return host_; }
  // Gives the library page shown the host's static address (the address may
  // arrive after the page loaded); nothing while either is missing.
  void SendStaticAddress();

 protected:
  // A loaded library page gets the host's static address.
  void OnDocumentComplete(const std::wstring& url) override;

 private:
  friend class LibraryExternal;
  LibraryExternal external_{*this};
  LibraryBrowserHost* host_ = nullptr;
};

}  // namespace lumvel
