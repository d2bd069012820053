#pragma once

// Text helpers shared by the tests' failure messages.

#include <string>

#include "foundation/TextConvert.h"

namespace lumvel::test {

// UTF-8 form of a text for failure messages.
inline std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

}  // namespace lumvel::test
