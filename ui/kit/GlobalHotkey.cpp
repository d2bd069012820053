/*
 * Keeps one heap-allocated Binding for each pair of window and id, and hands its address to
 * keybinder as the callback data. A key press thus reaches OnKey with the window and id to notify,
 * without a search. The map owns the bindings, and a binding must stay alive as long as its grab,
 * so Unregister ends the grab before freeing it.
 */
#include "ui/kit/GlobalHotkey.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <keybinder.h>

#include <map>
#include <string>
#include <utility>

#include "ui/kit/MessageQueue.h"
#include "ui/kit/UiKeys.h"

namespace lumvel {

namespace {

struct Binding {
  std::string accelerator;
  UiWindowHandle window;
  int32_t id;
};

std::map<std::pair<UiWindowHandle, int32_t>, Binding*>& Bindings() {
  static auto* bindings = new std::map<std::pair<UiWindowHandle, int32_t>, Binding*>();
  return *bindings;
}

void OnKey(const char*, void* data) {
  const auto* binding = static_cast<Binding*>(data);
  // Sent rather than posted: the window handles the hotkey before this callback returns.
  SendMessage(binding->window, kWmHotkey, binding->id);
}

}  // namespace

bool GlobalHotkey::IsSupported() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_X11_DISPLAY(display) && keybinder_supported();
}

std::string GlobalHotkey::AcceleratorName(uint32_t modifiers, int32_t virtualKey) {
  const guint keyval = KeyvalFromVirtualKey(virtualKey);
  if (!keyval) return {};
  guint mask = 0;
  if (modifiers & kModAlt) mask |= GDK_MOD1_MASK;
  if (modifiers & kModControl) mask |= GDK_CONTROL_MASK;
  if (modifiers & kModShift) mask |= GDK_SHIFT_MASK;
  gchar* name = gtk_accelerator_name(keyval, static_cast<GdkModifierType>(mask));
  std::string text = name ? name : "";
  g_free(name);
  return text;
}

bool GlobalHotkey::Register(UiWindowHandle window, int32_t id, uint32_t modifiers,
                            int32_t virtualKey) {
  if (!IsSupported()) return false;
  // Keybinder is initialised once, and only after the display has proved to be supported.
  static bool initialised = false;
  if (!initialised) {
    keybinder_init();
    initialised = true;
  }
  const std::string accelerator = AcceleratorName(modifiers, virtualKey);
  if (accelerator.empty()) return false;
  auto it = Bindings().find({window, id});
  // The same combination must stop here: unbinding goes by accelerator text and handler, which
  // would be identical for the old and new grabs.
  if (it != Bindings().end() && it->second->accelerator == accelerator) return true;
  // The new combination is grabbed before the old one is let go: when it
  // cannot be, the old one stays bound.
  auto* binding = new Binding{accelerator, window, id};
  if (!keybinder_bind_full(accelerator.c_str(), OnKey, binding, nullptr)) {
    delete binding;
    return false;
  }
  // Must precede the map assignment, which would otherwise overwrite the only pointer to the old
  // binding.
  Unregister(window, id);
  Bindings()[{window, id}] = binding;
  return true;
}

bool GlobalHotkey::Unregister(UiWindowHandle window, int32_t id) {
  auto it = Bindings().find({window, id});
  if (it == Bindings().end()) return false;
  Binding* binding = it->second;
  keybinder_unbind(binding->accelerator.c_str(), OnKey);
  Bindings().erase(it);
  delete binding;
  return true;
}

}  // namespace lumvel
