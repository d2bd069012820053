#pragma once

// One PaintManager per window: the window's control tree and everything the
// controls share through it: lookup by id, notifications to the window's
// listeners, the delayed clean-up of removed controls, option groups, the
// default attribute lists of the layout, the layout's window sizes, caption
// area and default font, and text measuring. User-interface thread only.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ui/kit/MessageQueue.h"
#include "ui/kit/UiDefs.h"

namespace lumvel {

class UiControl;
class UiWindow;

// One notification of a control to its window.
struct NotifyEvent {
  int32_t type = 0;             // kNotify* or a program type (27 and above)
  UiControl* sender = nullptr;  // valid during the call only
  uint32_t time = 0;            // milliseconds of the monotonic clock
  UiPoint point;                // pointer in the window's client coordinates
  intptr_t wParam = 0;
  intptr_t lParam = 0;
};

// Receives a window's notifications, synchronously, on the user-interface thread.
class NotifyListener {
 public:
  virtual ~NotifyListener() = default;
  virtual void Notify(NotifyEvent& event) = 0;
};

class PaintManager {
 public:
  PaintManager() = default;
  ~PaintManager();
  PaintManager(const PaintManager&) = delete;
  PaintManager& operator=(const PaintManager&) = delete;

  // Binds the manager to its window (UiWindow does this at creation).
  void Init(UiWindow* window);
  UiWindow* GetWindow() const { return window_; }
  UiWindowHandle GetWindowHandle() const;

  // Makes `root` the window's content (taking ownership) and initialises
  // every control of the tree. False for null or when a root is attached.
  bool AttachRoot(UiControl* root);
  UiControl* GetRoot() const { return root_; }
  // Detaches the tree from the window and deletes it (and every control of
  // the delayed clean-up) once the current event has ended.
  void ReleaseControls();

  // The first control of the tree with this id (in the order they joined);
  // null when none. Id 0 is no id.
  UiControl* FindControl(int32_t id) const;
  template <typename Id>
    requires std::is_enum_v<Id>
  UiControl* FindControl(Id id) const {
    return FindControl(ControlId(id));
  }
  // The first control with this id that is of type `typeId` (Cast), or null.
  UiControl* FindControl(int32_t id, int32_t typeId) const;

  // Lays out / repaints the window.
  void NeedUpdate();
  void Invalidate();
  // Repaints a layered window (the same as Invalidate here: the compositor
  // applies the window's opacity).
  void RepaintLayered();

  // Notifications: each listener gets the event in the order they were added.
  void AddNotifier(NotifyListener* listener);
  void RemoveNotifier(NotifyListener* listener);
  void SendNotify(UiControl* sender, int32_t type, intptr_t wParam = 0, intptr_t lParam = 0);
  void SendNotify(NotifyEvent& event);
  // Notifications are not sent while the window is disabled or a
  // NotifySuppressor lives.
  int32_t NotifyDepth() const { return notifyDepth_; }

  // Keeps a control that was taken out of the tree until the window
  // handles kWmKitDelayedCleanup, which is posted once per batch; then the
  // controls are deleted in the order they came. A control added twice is
  // deleted once. Constant time per control.
  void AddDelayedCleanup(UiControl* control);
  size_t PendingCleanupCount() const { return cleanup_.size(); }

  // Option groups: the options of one group name, at most one of them
  // selected. The options join and leave as they enter and leave the tree.
  void AddOptionGroup(const std::wstring& group, UiControl* option);
  void RemoveOptionGroup(const std::wstring& group, UiControl* option);
  // The options of a group in the order they joined; null for no group.
  const std::vector<UiControl*>* GetOptionGroup(const std::wstring& group) const;
  // The selected option of a group, or null.
  UiControl* GetSelectedOption(const std::wstring& group) const;

  // Default attribute lists of the layout, by class name ("Button").
  void SetDefaultAttributeList(const std::wstring& className, const std::wstring& list);
  std::wstring GetDefaultAttributeList(const std::wstring& className) const;

  // The window's sizes and areas as its layout declares them.
  UiSize GetInitSize() const { return initSize_; }
  void SetInitSize(UiSize size) { initSize_ = size; }
  UiSize GetMinInfo() const { return minInfo_; }
  void SetMinInfo(UiSize size);
  UiSize GetMaxInfo() const { return maxInfo_; }
  // A 0 coordinate means no limit.
  void SetMaxInfo(UiSize size);
  // The caption area (left, top, right, bottom insets as the layout gives
  // them: the drag area is the band of height `bottom` at the top, short of
  // `left` and `right` pixels at the sides); presses there move the window.
  const UiRect& GetCaptionRect() const { return caption_; }
  void SetCaptionRect(const UiRect& caption) { caption_ = caption; }
  // Border widths where a press resizes the window.
  const UiRect& GetSizeBox() const { return sizeBox_; }
  void SetSizeBox(const UiRect& box) { sizeBox_ = box; }
  const std::wstring& GetDefaultFont() const { return defaultFont_; }
  void SetDefaultFont(const std::wstring& font) { defaultFont_ = font; }

  // Width in pixels of `text` in `font` (the default font when empty), as
  // a label of the window shows it; markup is Pango markup.
  int32_t MeasureText(const std::wstring& text, const std::wstring& font = L"",
                      bool markup = false) const;

  // Called by controls as they join and leave the tree.
  void RegisterControl(UiControl* control);
  void UnregisterControl(UiControl* control);

  // The window's handler of kit messages (kWmKitDelayedCleanup).
  intptr_t MessageHandler(UiMessage& message, bool& handled);

 private:
  void RunDelayedCleanup();

  UiWindow* window_ = nullptr;
  UiControl* root_ = nullptr;
  std::unordered_map<int32_t, std::vector<UiControl*>> ids_;
  std::vector<NotifyListener*> notifiers_;
  std::vector<UiControl*> cleanup_;      // in the order of deletion
  std::unordered_set<UiControl*> pending_;  // what cleanup_ holds
  bool cleanupPosted_ = false;
  std::unordered_map<std::wstring, std::vector<UiControl*>> optionGroups_;
  std::unordered_map<std::wstring, std::wstring> defaults_;
  UiSize initSize_;
  UiSize minInfo_;
  UiSize maxInfo_;
  UiRect caption_;
  UiRect sizeBox_;
  std::wstring defaultFont_;
  int32_t notifyDepth_ = 0;
};

}  // namespace lumvel
