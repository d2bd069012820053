/*
 * Turns colours and font descriptions into CSS text and attaches parsed sheets to single widgets
 * or to the whole screen. ApplyWidgetCss gets its provider from ProviderFor, which reuses one
 * parsed earlier for the identical text or calls ParseProvider. The widget's object data remembers
 * the provider so that the next call can remove it. LoadUiStyleSheet parses directly, outside the
 * shared set, and keeps its one current sheet in a static.
 */
#include "ui/kit/UiStyle.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

constexpr char kProviderKey[] = "lumvel-widget-css";
// Distinct per-widget sheets kept for sharing; beyond this, sheets are
// parsed per widget and freed with it.
constexpr size_t kMaxSharedSheets = 4096;

// Parse errors of a sheet are reported as a value, not as warnings.
void OnParsingError(GtkCssProvider* provider, GtkCssSection*, GError*, gpointer userData) {
  *static_cast<bool*>(userData) = true;
  g_signal_stop_emission_by_name(provider, "parsing-error");
}

// Returns a provider the caller owns, or null if either the signal or the GError reported a
// problem.
GtkCssProvider* ParseProvider(const std::string& css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  bool failed = false;
  const gulong handler =
      g_signal_connect(provider, "parsing-error", G_CALLBACK(OnParsingError), &failed);
  GError* error = nullptr;
  gtk_css_provider_load_from_data(provider, css.data(), static_cast<gssize>(css.size()), &error);
  // The handler points at a local variable, while the provider may live on in the shared set, so
  // it must be disconnected before returning.
  g_signal_handler_disconnect(provider, handler);
  if (error) {
    g_error_free(error);
    failed = true;
  }
  if (failed) {
    g_object_unref(provider);
    return nullptr;
  }
  return provider;
}

// The map is allocated once and never deleted, and no entry is ever removed, so a stored provider
// keeps its reference until the process ends.
std::unordered_map<std::string, GtkCssProvider*>& SharedSheets() {
  static auto* sheets = new std::unordered_map<std::string, GtkCssProvider*>();
  return *sheets;
}

// A new reference to the provider for `css`, from the shared set when possible.
GtkCssProvider* ProviderFor(const std::string& css) {
  auto& sheets = SharedSheets();
  if (auto it = sheets.find(css); it != sheets.end())
    return GTK_CSS_PROVIDER(g_object_ref(it->second));
  GtkCssProvider* provider = ParseProvider(css);
  // A text that fails to parse is not remembered and is parsed again next time. With 4096 sheets
  // stored, those are still shared, but a new one belongs to its caller alone.
  if (provider && sheets.size() < kMaxSharedSheets) {
    sheets.emplace(css, GTK_CSS_PROVIDER(g_object_ref(provider)));
  }
  return provider;
}

void DetachProvider(gpointer data) { g_object_unref(data); }

}  // namespace

// The top byte is alpha but GdkRGBA takes it last: 0x80FF0000 gives red 1.0 and alpha 128/255,
// about 0.502.
GdkRGBA UiArgbToRgba(uint32_t argb) {
  return GdkRGBA{((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                 ((argb >> 24) & 0xFF) / 255.0};
}

uint32_t UiRgbaToArgb(const GdkRGBA& color) {
  // Adding 0.5 before truncation rounds to the nearest step, so 128/255 comes back as 128.
  // Clamping first keeps a channel within its 8 bits.
  auto channel = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
  return channel(color.alpha) << 24 | channel(color.red) << 16 | channel(color.green) << 8 |
         channel(color.blue);
}

std::string UiCssColor(uint32_t argb) {
  char text[64];
  std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3f)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF,
                argb & 0xFF, ((argb >> 24) & 0xFF) / 255.0);
  return text;
}

std::string UiCssFont(const std::wstring& pangoDescription) {
  if (pangoDescription.empty()) return {};
  PangoFontDescription* font =
      pango_font_description_from_string(WideToUtf8(pangoDescription).c_str());
  std::string css;
  if (const char* family = pango_font_description_get_family(font); family && *family) {
    std::string quoted;
    // The name goes inside a double-quoted CSS string, so quotes and backslashes are dropped to
    // keep it from ending early.
    for (const char* p = family; *p; ++p) {
      if (*p != '"' && *p != '\\') quoted.push_back(*p);
    }
    css += "font-family: \"" + quoted + "\";";
  }
  // Pango stores sizes in units of 1/PANGO_SCALE: "Sans Bold 10" holds 10240, and dividing by 1024
  // gives 10 points. Absolute sizes are in pixels instead.
  if (const gint size = pango_font_description_get_size(font); size > 0) {
    char text[48];
    std::snprintf(text, sizeof text, "font-size: %.1f%s;", size / static_cast<double>(PANGO_SCALE),
                  pango_font_description_get_size_is_absolute(font) ? "px" : "pt");
    css += text;
  }
  // Weight and style are written only when the description names them, so otherwise the widget
  // keeps what other sheets give it. Oblique also comes out as italic.
  if (pango_font_description_get_set_fields(font) & PANGO_FONT_MASK_WEIGHT) {
    css += "font-weight: " +
           std::to_string(static_cast<int>(pango_font_description_get_weight(font))) + ";";
  }
  if (pango_font_description_get_set_fields(font) & PANGO_FONT_MASK_STYLE) {
    css += pango_font_description_get_style(font) == PANGO_STYLE_NORMAL ? "font-style: normal;"
                                                                        : "font-style: italic;";
  }
  pango_font_description_free(font);
  return css;
}

bool ApplyWidgetCss(GtkWidget* widget, const std::string& css) {
  GtkStyleContext* context = gtk_widget_get_style_context(widget);
  GtkCssProvider* provider = css.empty() ? nullptr : ProviderFor(css);
  // Leaving before the old provider is touched means that a text that fails to parse keeps the
  // widget's previous sheet in place.
  if (!css.empty() && !provider) return false;
  if (auto* old = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), kProviderKey))) {
    gtk_style_context_remove_provider(context, GTK_STYLE_PROVIDER(old));
  }
  if (provider) {
    // Above the theme and the program's sheet: a control's own colours win.
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 10);
  }
  // The object data holds the reference and drops the previous one.
  g_object_set_data_full(G_OBJECT(widget), kProviderKey, provider,
                         provider ? DetachProvider : nullptr);
  return true;
}

bool LoadUiStyleSheet(const std::string& css) {
  static GtkCssProvider* current = nullptr;
  GtkCssProvider* provider = ParseProvider(css);
  if (!provider) return false;
  // The old sheet is removed only once the new one has parsed and a screen exists, so a failed
  // call leaves the current look unchanged.
  GdkScreen* screen = gdk_screen_get_default();
  if (!screen) {
    g_object_unref(provider);
    return false;
  }
  if (current) {
    gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(current));
    g_object_unref(current);
  }
  gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  current = provider;
  return true;
}

}  // namespace lumvel
