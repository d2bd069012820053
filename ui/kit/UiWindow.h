#pragma once

// UiWindow: one GtkWindow with its PaintManager, its messages and timers.
// Style bits map to GTK: a window without WS_CAPTION is undecorated (its
// layout's caption area moves it), popup and tool windows skip the task bar
// and are transient for their parent, WS_EX_TOPMOST keeps it above,
// WS_EX_NOACTIVATE does not take focus, WS_EX_LAYERED windows are RGBA and
// fade through their opacity. Window events arrive as the messages of
// UiDefs.h through HandleMessage; every handler gets a handled flag, and
// what no handler takes gets the default processing (kWmClose destroys the
// window, system commands minimise, maximise, restore and close).
//
// Without a window manager (a bare X server) the window keeps its
// maximised, minimised and topmost states itself, so they read back as set.
// User-interface thread only, except PostMessage.

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <string>

#include "ui/kit/MessageQueue.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/UiDefs.h"

namespace lumvel {

class CreateControlCallback;

class UiWindow : public NotifyListener {
 public:
  UiWindow();
  // Destroys a window that still exists (without calling the subclass's
  // handlers, which are gone by then).
  ~UiWindow() override;
  UiWindow(const UiWindow&) = delete;
  UiWindow& operator=(const UiWindow&) = delete;

  // Creates the window: style bits, title, position and size (kUseDefault
  // leaves each to the toolkit), then kWmCreate (OnCreate), then shows it
  // when the style has WS_VISIBLE. Returns the handle, or 0 when the window
  // exists already, the toolkit is not initialised or OnCreate returned -1.
  UiWindowHandle Create(UiWindowHandle parent, const std::wstring& title, uint32_t style,
                        uint32_t exStyle, int32_t x = kUseDefault, int32_t y = kUseDefault,
                        int32_t width = kUseDefault, int32_t height = kUseDefault);
  UiWindowHandle GetHandle() const { return handle_; }
  // True from Create until the window is destroyed.
  bool IsWindow() const { return gtkWindow_ != nullptr; }
  GtkWindow* GetGtkWindow() const { return gtkWindow_; }
  UiWindowHandle GetParentHandle() const { return parent_; }

  // The live window of a handle, or null.
  static UiWindow* FromHandle(UiWindowHandle handle);
  // The first live window whose class name is `className`, or null.
  static UiWindow* FindWindow(const std::wstring& className);
  virtual std::wstring GetWindowClassName() const { return L"LumvelWindow"; }

  // Shows (taking the focus when asked) or hides the window. The first
  // showing sends kNotifyWindowInit to the window's listeners.
  virtual void ShowWindow(bool show = true, bool takeFocus = true);
  // Asks the window to close: posts kWmClose with `code`, which ShowModal
  // returns once the window is destroyed.
  virtual void Close(intptr_t code = kIdOk);
  // Makes the window modal for its parent, shows it and runs a nested main
  // loop until the window is destroyed; timers and posted messages keep
  // running. The parent is disabled meanwhile. Returns the close code, or
  // -1 when the window does not exist.
  intptr_t ShowModal();
  bool IsModal() const { return modalLoop_ != nullptr; }
  // Destroys the window now: kWmDestroy, timers and waiting messages die,
  // the control tree goes, then OnFinalMessage.
  void DestroyWindow();

  // The show commands (kSw*).
  void ShowWindowCommand(int32_t command);
  bool IsVisible() const;
  bool IsIconic() const { return iconic_; }
  bool IsZoomed() const { return zoomed_; }
  // Brings the window to the front and gives it the focus.
  void SetForeground();
  // A disabled window sends no notifications (a modal child is open).
  bool IsEnabled() const { return enabled_; }
  void EnableWindow(bool enabled);

  // Centres the window on its parent when the parent is visible, else on the
  // work area of its monitor.
  void CenterWindow();
  // Moves / sizes the window (kSwp* flags); coordinates in screen pixels.
  void SetWindowPos(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags);
  // Sizes the window to the size its layout declares, keeping its place.
  void ResizeToLayout();
  UiRect GetWindowRect() const;
  UiRect GetClientRect() const;
  void SetTopmost(bool topmost);
  bool IsTopmost() const { return topmost_; }
  uint32_t GetStyle() const { return style_; }
  void SetStyle(uint32_t style);
  uint32_t GetExStyle() const { return exStyle_; }
  void SetExStyle(uint32_t exStyle);
  // Whole-window alpha of a layered window (0 transparent, 255 opaque).
  void SetOpacity(uint8_t alpha);
  uint8_t GetOpacity() const { return opacity_; }
  std::wstring GetTitle() const { return title_; }
  void SetTitle(const std::wstring& title);
  // The window icon from an image description (a path or "res:N"), or
  // image N of the program's resources; false when it is no image.
  bool SetIcon(const std::wstring& description);
  bool SetIcon(int32_t resourceId);

  // Timers keyed by id: setting a live id replaces it; every timer dies
  // with the window. Each tick is kWmTimer with the id.
  bool SetTimer(uint32_t id, uint32_t milliseconds);
  bool KillTimer(uint32_t id);
  bool HasTimer(uint32_t id) const;

  PaintManager& GetPaintManager() { return manager_; }
  // Messages to this window (see MessageQueue.h).
  bool PostMessage(uint32_t id, intptr_t wParam = 0, intptr_t lParam = 0,
                   std::unique_ptr<UiPayload> payload = nullptr);
  intptr_t SendMessage(uint32_t id, intptr_t wParam = 0, intptr_t lParam = 0);
  // Runs a message through HandleMessage (the message queue calls it).
  intptr_t DeliverMessage(UiMessage& message);

  // The toolkit's creation sequence, called from OnCreate: removes
  // WS_CAPTION unless `keepCaption`, builds layout `layoutName` of the skin
  // with `callback` for the program's own classes, attaches it and makes the
  // window its own notify listener. False when the layout cannot be built.
  bool CreateFromLayout(const std::wstring& layoutName, CreateControlCallback* callback = nullptr,
                        bool keepCaption = false);

  // NotifyListener: the window's own notifications (nothing by default).
  void Notify(NotifyEvent& event) override;

 protected:
  // Dispatches to the handlers below, then HandleCustomMessage, then the
  // paint manager, then the default processing.
  virtual intptr_t HandleMessage(UiMessage& message);
  virtual intptr_t HandleCustomMessage(UiMessage& message, bool& handled);
  virtual intptr_t OnCreate(UiMessage& message, bool& handled);
  virtual intptr_t OnClose(UiMessage& message, bool& handled);
  virtual intptr_t OnDestroy(UiMessage& message, bool& handled);
  virtual intptr_t OnSize(UiMessage& message, bool& handled);
  virtual intptr_t OnMove(UiMessage& message, bool& handled);
  virtual intptr_t OnTimer(UiMessage& message, bool& handled);
  virtual intptr_t OnKeyDown(UiMessage& message, bool& handled);
  virtual intptr_t OnSysCommand(UiMessage& message, bool& handled);
  virtual intptr_t OnSetFocus(UiMessage& message, bool& handled);
  virtual intptr_t OnKillFocus(UiMessage& message, bool& handled);
  virtual intptr_t OnMouseWheel(UiMessage& message, bool& handled);
  virtual intptr_t OnCommand(UiMessage& message, bool& handled);
  virtual intptr_t OnHotkey(UiMessage& message, bool& handled);
  // What a message gets when no handler took it.
  intptr_t DefaultProcessing(UiMessage& message);
  // Called last, after the window was destroyed; heap windows delete
  // themselves here.
  virtual void OnFinalMessage() {}

 private:
  static gboolean OnGtkDelete(GtkWidget*, GdkEvent*, gpointer);
  static gboolean OnGtkConfigure(GtkWidget*, GdkEventConfigure*, gpointer);
  static gboolean OnGtkWindowState(GtkWidget*, GdkEventWindowState*, gpointer);
  static gboolean OnGtkKeyPress(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean OnGtkFocusIn(GtkWidget*, GdkEventFocus*, gpointer);
  static gboolean OnGtkFocusOut(GtkWidget*, GdkEventFocus*, gpointer);
  static gboolean OnGtkButtonPress(GtkWidget*, GdkEventButton*, gpointer);
  static void OnGtkScroll(GtkEventControllerScroll*, gdouble, gdouble, gpointer);
  static void OnGtkDestroy(GtkWidget*, gpointer);
  static void OnGtkMap(GtkWidget*, gpointer);
  static gboolean OnTimerTick(gpointer data);
  void ApplyStyles();
  // Holds a window without a sizing frame at `width` x `height`.
  void FixSize(int32_t width, int32_t height);
  void SendInitOnce();
  void SendSizeMessage(intptr_t sizeType);
  // Maximise / minimise / restore, by the window manager or by ourselves.
  void Maximize();
  void Minimize();
  void Restore();

  GtkWindow* gtkWindow_ = nullptr;
  UiWindowHandle handle_ = 0;
  UiWindowHandle parent_ = 0;
  PaintManager manager_;
  std::wstring title_;
  uint32_t style_ = 0;
  uint32_t exStyle_ = 0;
  bool enabled_ = true;
  bool topmost_ = false;
  bool zoomed_ = false;
  bool iconic_ = false;
  bool initSent_ = false;
  bool destroying_ = false;
  uint8_t opacity_ = 255;
  UiRect restoreRect_;  // the rectangle before a maximise we did ourselves
  UiRect lastRect_;     // as the last configure reported it
  std::map<uint32_t, guint> timers_;
  GMainLoop* modalLoop_ = nullptr;
  intptr_t* modalResult_ = nullptr;  // the running ShowModal's result
  GtkEventController* scrollController_ = nullptr;
};

}  // namespace lumvel
