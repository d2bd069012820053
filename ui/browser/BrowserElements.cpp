/*
 * Gives the layout builder one factory per browser control, so the element name in a layout
 * decides which class is created.
 */
#include "ui/browser/BrowserElements.h"

#include "ui/browser/LibraryBrowser.h"
#include "ui/browser/PageBrowser.h"
#include "ui/browser/ReaderBrowser.h"
#include "ui/kit/LayoutBuilder.h"

namespace lumvel {

void RegisterBrowserElements() {
  // Each call of a factory makes a new control, so two elements never share one.
  RegisterLayoutElement(L"Browser", [] { return static_cast<UiControl*>(new UiBrowserControl()); });
  RegisterLayoutElement(L"ReaderBrowser",
                        [] { return static_cast<UiControl*>(new ReaderBrowser()); });
  RegisterLayoutElement(L"PageBrowser", [] { return static_cast<UiControl*>(new PageBrowser()); });
  RegisterLayoutElement(L"LibraryBrowser",
                        [] { return static_cast<UiControl*>(new LibraryBrowser()); });
}

}  // namespace lumvel
