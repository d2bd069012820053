/*
 * A table of names and extra texts checks the exact text JoinSearchText gives for each pair.
 */
#include <gtest/gtest.h>

#include "foundation/TextConvert.h"
#include "ui/browser/SearchText.h"

namespace lumvel {
namespace {

TEST(SearchTextTest, TheExtraTextJoinsOnlyWhenItHoldsMoreThanBlanks) {
  struct Case {
    const wchar_t* name;
    const wchar_t* extra;
    // A tab, U+3000 or line break counts as blank; L" a b " loses its outer blanks and keeps the
    // inner one.
    std::wstring text;
  } cases[] = {
      {L"斗罗大陆", L"", L"斗罗大陆"},
      {L"斗罗大陆", L"   ", L"斗罗大陆"},
      {L"斗罗大陆", L"\t\u3000\r\n", L"斗罗大陆"},
      {L"斗罗大陆", L"  唐  ", std::wstring(L"斗罗大陆") + kSearchSeparator + L"唐"},
      {L"斗罗大陆", L" a b ", std::wstring(L"斗罗大陆") + kSearchSeparator + L"a b"},
      {L"", L"x", std::wstring(kSearchSeparator) + L"x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinSearchText(c.name, c.extra), c.text) << WideToUtf8(c.extra);
  }
}

}  // namespace
}  // namespace lumvel
