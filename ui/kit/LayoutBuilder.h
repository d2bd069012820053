#pragma once

// Builds control trees from layout documents (UiAttributes.h parses them).
// A layout's root element is <Window> with the window's sizes and areas as
// attributes (size, mininfo, maxinfo, caption, sizebox, font), <Default
// name="Class" value="attribute list"/> children for the default attributes
// of a class, and one control element, the root of the tree. Element names
// the toolkit knows become its controls: Control, Container,
// VerticalLayout, HorizontalLayout, TabLayout, Grid, Overlay, Label, Text,
// Button, Option, CheckBox, Edit, Combo, List, ListLabelElement, Progress,
// HotkeyField; then names that other parts registered (the browser
// controls); every other name goes to the window's CreateControlCallback.
// An element nobody makes is left out, with its children.

#include <cstdint>
#include <string>

#include "ui/kit/UiAttributes.h"

namespace lumvel {

class PaintManager;
class UiControl;

// Makes the program's own controls by class name.
class CreateControlCallback {
 public:
  virtual ~CreateControlCallback() = default;
  // A new control for `className`, or null when the program has none.
  virtual UiControl* CreateControl(const std::wstring& className) = 0;
};

// Makes a control of a class that a part of the toolkit adds.
using UiControlFactory = UiControl* (*)();

// Adds (or replaces) the factory of an element name, matched ignoring case.
void RegisterLayoutElement(const std::wstring& className, UiControlFactory factory);

class LayoutBuilder {
 public:
  // Builds layout `layoutName` of the program's skin (the resource of id
  // `resourceId` whose named type is the layout name). The window element's
  // attributes and defaults go to `manager`; returns the root control, not
  // yet attached (the caller owns it), or null when the layout is missing,
  // does not parse or has no control.
  static UiControl* Create(PaintManager& manager, CreateControlCallback* callback,
                           uint16_t resourceId, const std::wstring& layoutName);
  // The same from XML bytes; the reason of a failure goes to `error`.
  static UiControl* CreateFromXml(PaintManager& manager, CreateControlCallback* callback,
                                  const std::string& xml, std::wstring* error = nullptr);
  // One element with its children (no window element); the default
  // attribute lists of `manager` apply when it is given.
  static UiControl* CreateFromNode(PaintManager* manager, CreateControlCallback* callback,
                                   const LayoutNode& node);
  // The toolkit's control of an element name; null for names it does not know.
  static UiControl* CreateKitControl(const std::wstring& className);
};

}  // namespace lumvel
