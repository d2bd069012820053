#include "ui/kit/FontFamilies.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "foundation/TextConvert.h"

namespace lumvel {

std::vector<std::wstring> ListFontFamilies() {
  // A font map of this call's own: the default one belongs to the thread
  // that made it.
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoFontFamily** families = nullptr;
  int count = 0;
  pango_font_map_list_families(map, &families, &count);
  std::vector<std::wstring> names;
  names.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    names.push_back(Utf8ToWide(pango_font_family_get_name(families[i])));
  g_free(families);
  g_object_unref(map);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace lumvel
