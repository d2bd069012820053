#pragma once

// The toolkit's application object: GTK start-up on the user-interface
// thread, the program's own resources (layouts, style sheet, strings,
// images), the image cache, and what the screen looks like (work areas,
// pointer, screen size). User-interface thread only unless said otherwise.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "foundation/ModuleResources.h"
#include "ui/kit/UiDefs.h"

namespace lumvel {

// Resource types of the program module that the toolkit reads.
inline constexpr uint16_t kResourceTypeString = 6;  // id = string id, bytes = UTF-8 text
// The program's skin: every layout and the style sheet are resources of id
// 129 whose named type is their file name ("MessageDialog.xml", "lumvel.css").
inline constexpr uint16_t kSkinResourceId = 129;
inline constexpr char kStyleSheetName[] = "lumvel.css";
// Images of the program: named type "IMG", id = image number.
inline constexpr char kImageResourceType[] = "IMG";
// Icons of the desktop's theme: "icon:NAME", in pixels at scale 1.
inline constexpr wchar_t kIconPrefix[] = L"icon:";
inline constexpr int32_t kIconSize = 16;

class UiApplication {
 public:
  // The one application object, created on first use.
  static UiApplication& Instance();

  UiApplication(const UiApplication&) = delete;
  UiApplication& operator=(const UiApplication&) = delete;

  // Starts GTK on the calling thread, which becomes the user-interface
  // thread, and loads the program's style sheet. False when there is no
  // display. Calling it again does nothing and returns the first result.
  bool Initialize();
  bool IsInitialized() const { return initialized_; }

  // The instance number the program keeps (its process id here).
  intptr_t GetInstance() const;

  // Reads the resources from the module file at `path` instead of the
  // running program (tests, tools); "" goes back to the running program.
  void SetResourceModule(const std::string& path);
  // The program's resource table (opened on first use; empty when the
  // program has none).
  const ModuleResources& Resources();
  // The bytes of the skin file `name` (resource kSkinResourceId of that
  // named type); false when missing.
  bool LoadSkinFile(const std::wstring& name, std::string& bytes);

  // String resource `id` as text; "" when missing.
  std::wstring GetString(uint32_t id);

  // The image cache. An image description is a path of an image file,
  // "res:N" for image N of the program's resources, or "icon:NAME" for the
  // icon NAME of the desktop's icon theme at kIconSize pixels. AddImage loads it into
  // the cache (`mask` is accepted and not used: alpha comes from the file);
  // false when it is no image. RemoveImage drops a cached image, so that a
  // changed file is read again.
  bool AddImage(const std::wstring& description, uint32_t mask = 0);
  void RemoveImage(const std::wstring& description);
  // The cached image of `description`, loading it when needed; null when it
  // is no image. The cache keeps the reference.
  GdkPixbuf* GetImage(const std::wstring& description);
  // The same, with an icon drawn `scale` times as many pixels (HiDPI) and a
  // symbolic icon in `color` (ARGB; 0 for the theme's text colour); each
  // colour and scale is cached on its own. Other descriptions ignore both.
  GdkPixbuf* GetImage(const std::wstring& description, uint32_t color, int32_t scale);
  // A new reference to an animation (a GIF's frames, or a still image);
  // null when it is no image. Not cached.
  GdkPixbufAnimation* LoadAnimation(const std::wstring& description);

  // Screen facts: the work area (screen minus panels) of the monitor that
  // holds `window` (the primary monitor when none is given or found), the
  // whole screen, and the pointer position, in screen coordinates.
  UiRect GetWorkArea(GtkWindow* window = nullptr) const;
  UiSize GetScreenSize() const;
  UiPoint GetCursorPos() const;
  // True when a window manager runs (it places, maximises and decorates
  // windows); without one the toolkit keeps those states itself.
  bool HasWindowManager() const;

 private:
  UiApplication() = default;
  bool LoadBytes(const std::wstring& description, std::string& bytes);
  GdkPixbuf* LoadIcon(const std::wstring& name, uint32_t color, int32_t scale);

  bool initialized_ = false;
  bool initResult_ = false;
  std::string resourcePath_;
  bool resourcesOpen_ = false;
  ModuleResources resources_;
  std::unordered_map<std::wstring, GdkPixbuf*> images_;
};

}  // namespace lumvel
