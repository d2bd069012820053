/*
 * Turns layout XML into a control tree in two stages: the document is parsed into LayoutNodes,
 * then Build makes a control for each node, depth first. Create fetches the XML from the resources
 * and passes it to CreateFromXml, which gives the window's attributes and class defaults to the
 * PaintManager before building, because Build reads those defaults back for each element.
 * Ownership moves upwards: a child belongs to its container once added, and the root belongs to
 * the caller.
 */
#include "ui/kit/LayoutBuilder.h"

#include <glib.h>

#include <cwctype>
#include <unordered_map>

#include "foundation/StringUtil.h"
#include "foundation/TextConvert.h"
#include "ui/kit/PaintManager.h"
#include "ui/kit/UiApplication.h"
#include "ui/kit/UiControls.h"
#include "ui/kit/UiListView.h"

namespace lumvel {

namespace {

// Registration and lookup both pass names through here, which is what makes the factory keys
// independent of case.
std::wstring Lower(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(c));
  return out;
}

std::unordered_map<std::wstring, UiControlFactory>& Factories() {
  static auto* factories = new std::unordered_map<std::wstring, UiControlFactory>();
  return *factories;
}

bool NameIs(const std::wstring& name, const wchar_t* expected) {
  return CompareNoCase(name, expected) == 0;
}

// A size or rectangle that does not parse leaves the manager's value as it was, and unknown
// attribute names are passed over.
void ApplyWindowAttributes(PaintManager& manager, const LayoutNode& window) {
  for (const auto& [name, value] : window.attributes) {
    UiSize size;
    UiRect rect;
    if (NameIs(name, L"size")) {
      if (ParseUiSize(value, size)) manager.SetInitSize(size);
    } else if (NameIs(name, L"mininfo")) {
      if (ParseUiSize(value, size)) manager.SetMinInfo(size);
    } else if (NameIs(name, L"maxinfo")) {
      if (ParseUiSize(value, size)) manager.SetMaxInfo(size);
    } else if (NameIs(name, L"caption")) {
      if (ParseUiRect(value, rect)) manager.SetCaptionRect(rect);
    } else if (NameIs(name, L"sizebox")) {
      if (ParseUiRect(value, rect)) manager.SetSizeBox(rect);
    } else if (NameIs(name, L"font")) {
      manager.SetDefaultFont(value);
    }
  }
}

// Makers are asked in a fixed order: the toolkit, registered factories, then the callback. A
// factory registered as "Button" is therefore never reached, because the toolkit answers first.
// The callback gets the name as spelled in the layout, not in lower case.
UiControl* Build(PaintManager* manager, CreateControlCallback* callback, const LayoutNode& node) {
  UiControl* control = LayoutBuilder::CreateKitControl(node.className);
  if (!control) {
    auto it = Factories().find(Lower(node.className));
    if (it != Factories().end()) control = it->second();
  }
  if (!control && callback) control = callback->CreateControl(node.className);
  if (!control) {
    g_message("layout: no control for element <%s>", WideToUtf8(node.className).c_str());
    return nullptr;
  }
  // Class defaults go in before the element's own attributes, so that the element's value is set
  // last and wins.
  if (manager) {
    const std::wstring defaults = manager->GetDefaultAttributeList(node.className);
    if (!defaults.empty()) control->ApplyAttributeList(defaults);
  }
  for (const auto& [name, value] : node.attributes) control->SetAttribute(name, value);
  // Children are built only for containers; those under any other control are ignored.
  if (auto* container = dynamic_cast<UiContainer*>(control)) {
    for (const LayoutNode& childNode : node.children) {
      if (UiControl* child = Build(manager, callback, childNode)) {
        // A refused child still belongs to this function and would leak if it were not deleted.
        if (!container->Add(child)) delete child;
      }
    }
  }
  return control;
}

}  // namespace

// An empty name or null factory is silently ignored.
void RegisterLayoutElement(const std::wstring& className, UiControlFactory factory) {
  if (!className.empty() && factory) Factories()[Lower(className)] = factory;
}

// Some names share a class: "Container" gives a vertical layout and "CheckBox" an option. The
// caller owns the new control.
UiControl* LayoutBuilder::CreateKitControl(const std::wstring& className) {
  const std::wstring name = Lower(className);
  if (name == L"control") return new UiControl();
  if (name == L"container" || name == L"verticallayout") return new UiVerticalLayout();
  if (name == L"horizontallayout") return new UiHorizontalLayout();
  if (name == L"tablayout") return new UiTabLayout();
  if (name == L"grid") return new UiGrid();
  if (name == L"overlay") return new UiOverlay();
  if (name == L"label") return new UiLabel();
  if (name == L"text") return new UiTextControl();
  if (name == L"button") return new UiButton();
  if (name == L"option" || name == L"checkbox") return new UiOption();
  if (name == L"edit") return new UiEdit();
  if (name == L"combo") return new UiCombo();
  if (name == L"list") return new UiListView();
  if (name == L"listlabelelement" || name == L"listtextelement") return new UiListTextElement();
  if (name == L"progress") return new UiProgress();
  if (name == L"hotkeyfield") return new UiHotkeyField();
  return nullptr;
}

// A <Window> node gets no special treatment here; it is looked up like any other element name.
UiControl* LayoutBuilder::CreateFromNode(PaintManager* manager, CreateControlCallback* callback,
                                         const LayoutNode& node) {
  return Build(manager, callback, node);
}

UiControl* LayoutBuilder::CreateFromXml(PaintManager& manager, CreateControlCallback* callback,
                                        const std::string& xml, std::wstring* error) {
  LayoutNode root;
  std::wstring reason;
  if (!ParseLayoutXml(xml, root, reason)) {
    if (error) *error = reason;
    return nullptr;
  }
  const LayoutNode* content = &root;
  // A root other than <Window> is itself the control to build, and the manager's window settings
  // stay untouched.
  if (NameIs(root.className, L"Window")) {
    ApplyWindowAttributes(manager, root);
    content = nullptr;
    // Goes through all children before anything is built, so a <Default> applies even when it
    // follows the control. With Label, Default, Button as children, Label becomes the root, the
    // default is stored and Button is ignored.
    for (const LayoutNode& child : root.children) {
      if (NameIs(child.className, L"Default")) {
        const std::wstring* name = child.Find(L"name");
        const std::wstring* value = child.Find(L"value");
        if (name && value) manager.SetDefaultAttributeList(*name, *value);
      } else if (!NameIs(child.className, L"Font") && !content) {
        content = &child;
      }
    }
    // A failure from here on leaves the window attributes and defaults already stored in the
    // manager.
    if (!content) {
      if (error) *error = L"layout has no control";
      return nullptr;
    }
  }
  UiControl* control = Build(&manager, callback, *content);
  if (!control) {
    if (error) *error = L"layout's root control could not be made";
    return nullptr;
  }
  // The window's font reaches the root only if neither its attributes nor its class defaults gave
  // it one.
  if (!manager.GetDefaultFont().empty() && control->GetFont().empty()) {
    control->SetFont(manager.GetDefaultFont());
  }
  return control;
}

UiControl* LayoutBuilder::Create(PaintManager& manager, CreateControlCallback* callback,
                                 uint16_t resourceId, const std::wstring& layoutName) {
  std::string bytes;
  // The layout name serves as the resource type, so name and id must both match.
  if (!UiApplication::Instance().Resources().Find(ResourceType::Named(WideToUtf8(layoutName)),
                                                  resourceId, bytes)) {
    g_message("layout %s is not among the program's resources", WideToUtf8(layoutName).c_str());
    return nullptr;
  }
  std::wstring error;
  UiControl* root = CreateFromXml(manager, callback, bytes, &error);
  if (!root) {
    g_message("layout %s: %s", WideToUtf8(layoutName).c_str(), WideToUtf8(error).c_str());
  }
  return root;
}

}  // namespace lumvel
