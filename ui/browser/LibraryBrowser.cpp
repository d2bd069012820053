/*
 * Turns script calls from a library page into calls on the host window: the name table pairs each
 * name with a dispatch id, and Invoke picks the host method for that id. In the other direction,
 * the host's static address goes to the page once it has loaded, or later through
 * SendStaticAddress. Both directions need host_, which is null until SetHost.
 */
#include "ui/browser/LibraryBrowser.h"

#include "foundation/ServiceAddress.h"
#include "foundation/StringUtil.h"
#include "ui/browser/PageCallNames.h"
#include "ui/browser/SearchText.h"

namespace lumvel {

namespace {

const std::vector<ExternalName>& LibraryNames() {
  static const std::vector<ExternalName> names = {
      {L"Search", DISPID_LIBRARY_SEARCH},
      {kControlRequestName, DISPID_LIBRARY_CONTROL_REQUEST},
      {kSearchExName, DISPID_LIBRARY_SEARCH_EX},
      {L"CategoryHtml", DISPID_LIBRARY_CATEGORY},
      {kGotoUrlName, DISPID_LIBRARY_GOTO_URL},
      {L"gotoBook", DISPID_LIBRARY_GOTO_BOOK},
  };
  return names;
}

}  // namespace

const std::vector<ExternalName>& LibraryExternal::GetNames() const { return LibraryNames(); }

bool LibraryExternal::Invoke(int32_t id, const PageArguments& args) {
  // The range test relies on the ids being contiguous, 300 to 305; an id added after the last one
  // must move the upper bound.
  if (id < DISPID_LIBRARY_SEARCH || id > DISPID_LIBRARY_GOTO_BOOK) return false;
  LibraryBrowserHost* host = browser_.host_;
  const int32_t controlId = browser_.GetId();
  // Tested before the host, so the page gets its notice even when no host is set.
  if (id == DISPID_LIBRARY_GOTO_URL && GetServiceBase(ServiceBase::Site).empty()) {
    // Nothing can answer: the page says so rather than waiting.
    browser_.CallPageScript(kServiceOffFunction);
    return true;
  }
  if (!host) return true;
  switch (id) {
    case DISPID_LIBRARY_SEARCH:
      host->SearchBooks(args.Text(0), 0, controlId);
      break;
    case DISPID_LIBRARY_CONTROL_REQUEST:
      host->OnLibraryRequest(controlId);
      break;
    case DISPID_LIBRARY_SEARCH_EX:
      host->SearchBooks(JoinSearchText(args.Text(0), args.Text(1)), 1, controlId);
      break;
    case DISPID_LIBRARY_CATEGORY:
      host->ShowCategory(args.Int(0), args.Int(1), args.Int(2));
      break;
    case DISPID_LIBRARY_GOTO_URL:
      host->FetchLibraryPage(args.Text(0), controlId);
      break;
    case DISPID_LIBRARY_GOTO_BOOK:
      host->OpenBookFromList(args.Text(0), args.Text(1), args.Text(2), 1, controlId);
      break;
    default:
      break;
  }
  return true;
}

LibraryBrowser::LibraryBrowser() : UiBrowserControl(kLocalPages) { SetExternal(&external_); }

// external_ is destroyed before the base class, so the base must drop its pointer to it here.
LibraryBrowser::~LibraryBrowser() { SetExternal(nullptr); }

UiControl* LibraryBrowser::Cast(int32_t typeId) {
  if (typeId == kTypeLibraryBrowser) return this;
  return UiBrowserControl::Cast(typeId);
}

void LibraryBrowser::OnDocumentComplete(const std::wstring&) { SendStaticAddress(); }

void LibraryBrowser::SendStaticAddress() {
  // A negative position means the mark is absent; host_ is tested before its staticAddress is
  // read.
  if (FindNoCase(GetLocationUrl(), kStaticDomainPageMark) < 0 || !host_ ||
      host_->staticAddress.empty()) {
    return;
  }
  CallPageScript(L"setStaticDomain", {host_->staticAddress});
}

}  // namespace lumvel
