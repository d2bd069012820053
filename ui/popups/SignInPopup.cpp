/*
 * Supplies the sign-in popup together with the helpers that other service popups share: the size
 * presets, the title picture text, and the attaching and detaching of a reader browser. A popup
 * calls CreateReaderBrowserPopup from OnCreate and DetachReaderBrowserHost from OnDestroy, so the
 * browser refers to its host only between the two.
 */
#include "ui/popups/SignInPopup.h"

#include <array>

#include "foundation/ServiceAddress.h"
#include "ui/browser/PageSignIn.h"
#include "ui/kit/UiControl.h"

namespace lumvel {

namespace {

constexpr wchar_t kWelcomeTitle[] = L"欢迎登录lumvel";  // ten characters
constexpr wchar_t kAccountTitle[] = L"用户账号登录";        // six characters
constexpr wchar_t kSignInPath[] = L"/passport/signin.html";

// Each row holds the title, the picture's resource number, and the window's width and height.
// Callers count from 1, so the order of the rows matters.
constexpr std::array<SizePreset, 4> kPresets{{
    {kWelcomeTitle, 192, 362, 298},
    {kAccountTitle, 193, 362, 288},
    {kAccountTitle, 193, 552, 478},
    {kAccountTitle, 193, 590, 508},
}};

// The reader browser for the layouts' ReaderBrowser element.
class ReaderBrowserFactory : public CreateControlCallback {
 public:
  UiControl* CreateControl(const std::wstring& className) override {
    return className == L"ReaderBrowser" ? new ReaderBrowser() : nullptr;
  }
};

}  // namespace

const SizePreset* FindSizePreset(int32_t preset) {
  // Preset 4 reads kPresets[3], which is 590 by 508; 0 and 5 give null. The pointer refers to
  // static data and stays valid.
  if (preset < 1 || preset > static_cast<int32_t>(kPresets.size())) return nullptr;
  return &kPresets[preset - 1];
}

// Number 193 in the long form starts with file='res:193' source='0,0,590,40'. The short form reads
// a strip 362 wide and has no corner settings; ApplySizePreset uses it for preset 1 alone.
std::wstring TitlePictureText(int32_t number, bool longForm) {
  const std::wstring file = L"res:" + std::to_wstring(number);
  if (!longForm) return L"file='" + file + L"' source='0,0,362,40'";
  return L"file='" + file + L"' source='0,0,590,40' corner='4,4,4,4' hole='false' fade='255'";
}

void ApplySizePreset(UiWindow& window, int32_t preset) {
  const SizePreset* size = FindSizePreset(preset);
  if (!size) return;
  PaintManager& manager = window.GetPaintManager();
  if (UiControl* picture = manager.FindControl(SignInPopupControl::TitlePicture)) {
    picture->SetVisible(true);
    picture->SetImage(TitlePictureText(size->picture, preset != 1));
  }
  if (UiControl* title = manager.FindControl(SignInPopupControl::Title)) title->SetText(size->title);
  // The zero position is ignored because of kSwpNoMove, so the popup keeps its top-left corner and
  // does not centre itself again.
  window.SetWindowPos(0, 0, size->width, size->height,
                      kSwpNoMove | kSwpNoZOrder | kSwpNoActivate);
  // Redrawing is requested explicitly, since the title and picture can change while the size stays
  // the same, as when preset 3 is applied twice.
  if (window.GetExStyle() & kWsExLayered) {
    manager.RepaintLayered();
  } else {
    manager.Invalidate();
  }
}

std::wstring SignInPageAddress() { return ServiceUrl(ServiceBase::Site, kSignInPath); }

bool CreateReaderBrowserPopup(UiWindow& window, const std::wstring& layout,
                              ReaderBrowserHost& host, const std::wstring& address) {
  if (address.empty()) return false;  // the service is not set up
  ReaderBrowserFactory factory;
  if (!window.CreateFromLayout(layout, &factory)) return false;
  if (auto* browser = dynamic_cast<ReaderBrowser*>(
          window.GetPaintManager().FindControl(static_cast<int32_t>(SignInPopupControl::Browser),
                                               kTypeReaderBrowser))) {
    // The host and the sign-in permission are in place before navigation, so the page finds both
    // from its first script on. A layout without the browser control still counts as created.
    browser->SetHost(&host);
    AllowPageSignIn(*browser, true);
    browser->Navigate(address);
  }
  window.CenterWindow();
  return true;
}

// Looks the browser up again rather than keeping a pointer, and does nothing when there is none,
// for instance after a layout that failed to load.
void DetachReaderBrowserHost(UiWindow& window) {
  if (auto* browser = dynamic_cast<ReaderBrowser*>(window.GetPaintManager().FindControl(
          static_cast<int32_t>(SignInPopupControl::Browser), kTypeReaderBrowser))) {
    browser->SetHost(nullptr);
    AllowPageSignIn(*browser, false);
  }
}

intptr_t SignInPopup::OnDestroy(UiMessage&, bool&) {
  DetachReaderBrowserHost(*this);
  return 0;
}

intptr_t SignInPopup::OnCreate(UiMessage&, bool& handled) {
  handled = true;
  return CreateReaderBrowserPopup(*this, L"SignInPopup.xml", *this, address_) ? 0 : -1;
}

void SignInPopup::Notify(NotifyEvent& event) {
  if (event.type == kNotifyClick && event.sender &&
      event.sender->GetId() == static_cast<int32_t>(SignInPopupControl::Close)) {
    Close(kIdCancel);
  }
}

}  // namespace lumvel
