/*
 * Starts GTK once, reads the program's resources and turns image descriptions into pixbufs.
 * Layouts, strings and "res:" images all go through Resources, which opens the module on first
 * use. GetImage serves icons and other images from one map that owns a reference to each pixbuf,
 * and RemoveImage gives that reference back. Animations share the byte loading and decoding but
 * are handed to the caller uncached. The screen queries keep no state and ask GDK afresh on each
 * call.
 */
#include "ui/kit/UiApplication.h"

#include <unistd.h>

#include <algorithm>
#include <cwchar>

#include "foundation/FileSystem.h"
#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "ui/kit/UiStyle.h"

// Last: the X11 headers define names (None, Status) that clash with ours.
#include <gdk/gdkx.h>

namespace lumvel {

namespace {

constexpr wchar_t kResourcePrefix[] = L"res:";

// Largest image file read; larger ones count as no image.
constexpr size_t kMaxImageBytes = 32u * 1024 * 1024;

// Feeds all the bytes through a loader and returns it closed, or null when they don't decode. The
// caller owns the loader, while the pixbuf or animation inside belongs to the loader, so callers
// take their own reference before releasing it.
GdkPixbufLoader* LoaderWith(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  const bool written = gdk_pixbuf_loader_write(
      loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error);
  if (error) g_clear_error(&error);
  // The loader is closed even after a failed write, since gdk-pixbuf expects a close before the
  // last reference goes. Closing also reports data that ended too early. The error is cleared in
  // between because GLib wants a null error on entry.
  const bool closed = gdk_pixbuf_loader_close(loader, &error);
  if (error) g_clear_error(&error);
  if (!written || !closed) {
    g_object_unref(loader);
    return nullptr;
  }
  return loader;
}

bool IsIcon(const std::wstring& description) {
  return description.compare(0, std::wcslen(kIconPrefix), kIconPrefix) == 0;
}

// Icons are cached per colour and scale: "icon:NAME" + this + the rest.
constexpr wchar_t kIconKeySeparator[] = L"\n";

// The colour the theme gives a label's text in a window. The window's
// context is the label's parent: the colour is inherited from it.
GdkRGBA ThemeTextColor() {
  GtkWidgetPath* path = gtk_widget_path_new();
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  gtk_widget_path_iter_set_object_name(path, -1, "window");
  gtk_widget_path_iter_add_class(path, -1, "background");
  GdkScreen* screen = gdk_screen_get_default();
  GtkStyleContext* window = gtk_style_context_new();
  if (screen) gtk_style_context_set_screen(window, screen);
  gtk_style_context_set_path(window, path);
  // The path is extended only after the window context has been given it, so it now describes a
  // label inside a window.
  gtk_widget_path_append_type(path, GTK_TYPE_LABEL);
  gtk_widget_path_iter_set_object_name(path, -1, "label");
  GtkStyleContext* label = gtk_style_context_new();
  if (screen) gtk_style_context_set_screen(label, screen);
  gtk_style_context_set_path(label, path);
  gtk_style_context_set_parent(label, window);
  GdkRGBA color{0, 0, 0, 1};
  gtk_style_context_get_color(label, GTK_STATE_FLAG_NORMAL, &color);
  g_object_unref(label);
  g_object_unref(window);
  gtk_widget_path_unref(path);
  return color;
}

}  // namespace

UiApplication& UiApplication::Instance() {
  static auto* app = new UiApplication();  // lives as long as the process
  return *app;
}

bool UiApplication::Initialize() {
  if (initialized_) return initResult_;
  // Set before GTK is tried, so a failed start is remembered too and later calls return false
  // without another attempt.
  initialized_ = true;
  initResult_ = gtk_init_check(nullptr, nullptr);
  if (!initResult_) return false;
  std::string css;
  // A missing style sheet doesn't make start-up fail.
  if (LoadSkinFile(NarrowToWide(kStyleSheetName), css)) LoadUiStyleSheet(css);
  return true;
}

intptr_t UiApplication::GetInstance() const { return static_cast<intptr_t>(getpid()); }

// Only forgets the open table; the new module is opened by the next call to Resources. Images
// already cached and the style sheet already loaded stay as they are.
void UiApplication::SetResourceModule(const std::string& path) {
  resourcePath_ = path;
  resourcesOpen_ = false;
  resources_ = ModuleResources();
}

const ModuleResources& UiApplication::Resources() {
  if (!resourcesOpen_) {
    // Set before the attempt, so a module that can't be opened is tried once and not on each
    // lookup. SetResourceModule clears it again.
    resourcesOpen_ = true;
    resources_.Open(resourcePath_.empty() ? std::string("/proc/self/exe") : resourcePath_);
  }
  return resources_;
}

bool UiApplication::LoadSkinFile(const std::wstring& name, std::string& bytes) {
  if (name.empty()) return false;
  return Resources().Find(ResourceType::Named(WideToUtf8(name)), kSkinResourceId, bytes);
}

std::wstring UiApplication::GetString(uint32_t id) {
  std::string bytes;
  // Larger ids are refused before the cast to 16 bits; otherwise 0x10001 would wrap round and
  // fetch string 1.
  if (id > 0xFFFF || !Resources().Find(ResourceType::Numbered(kResourceTypeString),
                                       static_cast<uint16_t>(id), bytes)) {
    return {};
  }
  return Utf8ToWide(bytes);
}

// Gets the raw file content behind a "res:" or path description; icons never come here, as
// GetImage handles them earlier.
bool UiApplication::LoadBytes(const std::wstring& description, std::string& bytes) {
  // The 4 is the length of the prefix: "res:12" leaves "12" and so image 12. Numbers outside 1 to
  // 65535 fail before the cast to 16 bits could change them.
  if (description.compare(0, 4, kResourcePrefix) == 0) {
    int32_t number = StringToInt(description.substr(4));
    return number > 0 && number <= 0xFFFF &&
           Resources().Find(ResourceType::Named(kImageResourceType), static_cast<uint16_t>(number),
                            bytes);
  }
  if (description.empty() || !FileExists(description)) return false;
  const uint64_t size = GetFileSize64(description);
  // The size is checked before reading, so an oversized file is never pulled into memory.
  if (size == 0 || size > kMaxImageBytes) return false;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(PathToNative(description).c_str(), &contents, &length, nullptr)) {
    return false;
  }
  bytes.assign(contents, length);
  g_free(contents);
  return true;
}

bool UiApplication::AddImage(const std::wstring& description, uint32_t) {
  return GetImage(description) != nullptr;
}

// Drops the cache's reference. A pointer that GetImage returned earlier stays valid after this
// only if its user took a reference of its own.
void UiApplication::RemoveImage(const std::wstring& description) {
  if (IsIcon(description)) {
    // Every colour and scale of the icon.
    const std::wstring prefix = description + kIconKeySeparator;
    for (auto it = images_.begin(); it != images_.end();) {
      // The prefix ends with the separator, so removing "icon:mail" leaves the entries of
      // "icon:mail-read" alone.
      if (it->first.compare(0, prefix.size(), prefix) == 0) {
        g_object_unref(it->second);
        it = images_.erase(it);
      } else {
        ++it;
      }
    }
    return;
  }
  auto it = images_.find(description);
  if (it == images_.end()) return;
  g_object_unref(it->second);
  images_.erase(it);
}

GdkPixbuf* UiApplication::GetImage(const std::wstring& description) {
  return GetImage(description, 0, 1);
}

// Returns a new reference, which GetImage hands over to the cache, or null when the theme has no
// such icon or it fails to load. Nothing is looked up until GTK has started successfully, as the
// default icon theme belongs to a screen.
GdkPixbuf* UiApplication::LoadIcon(const std::wstring& name, uint32_t color, int32_t scale) {
  if (name.empty() || !initResult_) return nullptr;
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  if (!theme) return nullptr;
  // The forced size makes the result kIconSize times scale pixels, so scale 2 gives 32 instead of
  // whatever size the theme ships.
  GtkIconInfo* info = gtk_icon_theme_lookup_icon_for_scale(
      theme, WideToUtf8(name).c_str(), kIconSize, scale, GTK_ICON_LOOKUP_FORCE_SIZE);
  if (!info) return nullptr;
  GError* error = nullptr;
  GdkPixbuf* image = nullptr;
  if (gtk_icon_info_is_symbolic(info)) {
    const GdkRGBA rgba = color ? UiArgbToRgba(color) : ThemeTextColor();
    image = gtk_icon_info_load_symbolic(info, &rgba, nullptr, nullptr, nullptr, nullptr, &error);
  } else {
    image = gtk_icon_info_load_icon(info, &error);
  }
  if (error) g_clear_error(&error);
  g_object_unref(info);
  return image;
}

// Looks in the cache first and loads on a miss. Failures aren't stored, so a description that gave
// null is tried again on the next call. The caller gets a borrowed pointer in both branches.
GdkPixbuf* UiApplication::GetImage(const std::wstring& description, uint32_t color,
                                   int32_t scale) {
  if (IsIcon(description)) {
    scale = std::max(1, scale);
    // For "icon:mail" with colour 0 and scale 2 the key is "icon:mail", the separator, then "0@2".
    // A scale below 1 was raised to 1 first, so it shares the entry of scale 1.
    std::wstring key = description + kIconKeySeparator + std::to_wstring(color) + L"@" +
                       std::to_wstring(scale);
    if (auto it = images_.find(key); it != images_.end()) return it->second;
    GdkPixbuf* image = LoadIcon(description.substr(std::wcslen(kIconPrefix)), color, scale);
    if (image) images_.emplace(std::move(key), image);
    return image;
  }
  if (auto it = images_.find(description); it != images_.end()) return it->second;
  std::string bytes;
  if (!LoadBytes(description, bytes)) return nullptr;
  GdkPixbufLoader* loader = LoaderWith(bytes);
  if (!loader) return nullptr;
  GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
  if (image) {
    // This reference is the cache's own; without it, releasing the loader below would free the
    // pixbuf.
    g_object_ref(image);
    images_.emplace(description, image);
  }
  g_object_unref(loader);
  return image;
}

GdkPixbufAnimation* UiApplication::LoadAnimation(const std::wstring& description) {
  std::string bytes;
  if (!LoadBytes(description, bytes)) return nullptr;
  GdkPixbufLoader* loader = LoaderWith(bytes);
  if (!loader) return nullptr;
  GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader);
  // This reference goes to the caller, who must release it.
  if (animation) g_object_ref(animation);
  g_object_unref(loader);
  return animation;
}

// Tries the window's monitor, then the primary one, then monitor 0, as a display may name no
// primary. A window that isn't realised has no GdkWindow yet and takes the same fallback.
UiRect UiApplication::GetWorkArea(GtkWindow* window) const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = nullptr;
  if (window) {
    if (GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(window))) {
      monitor = gdk_display_get_monitor_at_window(display, gdkWindow);
    }
  }
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  // GDK gives a position and a size, while UiRect holds edges: x 1920 with width 1920 becomes left
  // 1920 and right 3840.
  return UiRect{area.x, area.y, area.x + area.width, area.y + area.height};
}

// Measures one monitor, the primary or else monitor 0, with its panels included, unlike
// GetWorkArea.
UiSize UiApplication::GetScreenSize() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  return UiSize{area.width, area.height};
}

UiPoint UiApplication::GetCursorPos() const {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {};
  gint x = 0;
  gint y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return UiPoint{x, y};
}

// On X11 a window manager announces the hints it supports on the root window, so a supported
// _NET_WM_STATE shows that one is running. With no screen at all the answer is true.
bool UiApplication::HasWindowManager() const {
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen || !GDK_IS_X11_SCREEN(screen)) return true;  // other backends always have one
  return gdk_x11_screen_supports_net_wm_hint(screen,
                                             gdk_atom_intern_static_string("_NET_WM_STATE"));
}

}  // namespace lumvel
