// Layout documents and the attribute texts the program hands to controls:
// parsing any bytes ends with a tree or a refusal, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/TextConvert.h"
#include "ui/kit/CommonDialogs.h"
#include "ui/kit/UiAttributes.h"

namespace {

void ParseValues(const lumvel::LayoutNode& node) {
  for (const auto& [name, value] : node.attributes) {
    uint32_t argb = 0;
    lumvel::UiRect rect;
    lumvel::UiSize size;
    int32_t number = 0;
    lumvel::ParseUiColor(value, argb);
    lumvel::ParseUiRect(value, rect);
    lumvel::ParseUiSize(value, size);
    lumvel::ParseUiInt(value, number);
    lumvel::ParseUiBool(value);
    lumvel::UiAttributeList list;
    lumvel::ParseUiAttributeList(value, list);
  }
  for (const lumvel::LayoutNode& child : node.children) ParseValues(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  lumvel::LayoutNode root;
  std::wstring error;
  if (lumvel::ParseLayoutXml(bytes, root, error)) ParseValues(root);
  // The same bytes as an attribute list and as a file-picker filter.
  const std::wstring text = lumvel::Utf8ToWide(bytes);
  lumvel::UiAttributeList list;
  lumvel::ParseUiAttributeList(text, list);
  lumvel::ParseFileFilter(text);
  return 0;
}
