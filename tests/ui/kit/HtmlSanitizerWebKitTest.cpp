// The sanitiser against WebKit itself: for markup with unclosed and
// misnested tags, the text a chapter shows after sanitising is the text that
// WebKit shows of the markup as it came. Both go into the same page the way
// chapter text does (innerHTML), and both are read back as innerText.

#include <gtest/gtest.h>

#include <string>

#include "foundation/HtmlSanitizer.h"
#include "foundation/TextConvert.h"
#include "tests/support/BrowserTestSupport.h"
#include "ui/kit/BrowserControl.h"

namespace lumvel {
namespace {

class HtmlSanitizerWebKitTest : public ::testing::Test {
 protected:
  void SetUp() override { test::PrepareWebKitForTests(); }
};

TEST_F(HtmlSanitizerWebKitTest, TheSanitisedTextIsWhatWebKitShows) {
  // What WebKit shows of each markup, blanks left out.
  struct Case {
    const char* markup;
    const char* shown;
  } cases[] = {
      // Elements whose content is no text swallow the rest when unclosed.
      {"前<script>var x = 1;后", "前"},
      {"前<style>p { color: red }后", "前"},
      {"前<script>x</script>后", "前后"},
      {"前<style>b{}</style>后", "前后"},
      {"前<title>标题后", "前"},
      {"前<title>标题</title>后", "前后"},
      {"前<iframe>框后", "前"},
      {"前<iframe>框</iframe>后", "前后"},
      {"前<noembed>无后", "前"},
      {"前<noframes>无后", "前"},
      {"前<noscript>无后", "前"},
      {"前<noscript>无</noscript>后", "前后"},
      {"前<template>模板后", "前"},
      {"前<template>模<p>板</template>后", "前后"},
      {"前<object>对象后", "前"},
      {"前<object>对象</object>后", "前后"},
      {"前<textarea>文本后", "前"},
      {"前<textarea>文本</textarea>后", "前后"},
      // Text shown as written, tags and all.
      {"前<xmp><b>字</b>后", "前<b>字</b>后"},
      {"前<xmp><b>字</b></xmp>后", "前<b>字</b>后"},
      {"前<plaintext><b>字</b></plaintext>后", "前<b>字</b></plaintext>后"},
      // Everything else drops the tag and keeps its text.
      {"前<frameset>后", "前后"},
      {"前<frameset>中</frameset>后", "前中后"},
      {"前<applet>后", "前后"},
      {"前<applet>中</applet>后", "前中后"},
      {"前<frame>后", "前后"},
      {"前<embed>后", "前后"},
      {"前<b>一<i>二</b>三</i>四", "前一二三四"},
      {"前<p>一<div>二</p>三</div>四", "前一二三四"},
      {"前<table>表<td>格后", "前表格后"},
      {"前<a href='x'>链接后", "前链接后"},
      {"前<font color=red>红<center>中</font>后", "前红中后"},
      {"前</frameset>后", "前后"},
      {"前</script>后", "前后"},
      {"前<unknown>未知后", "前未知后"},
  };

  auto* browser = new UiBrowserControl();
  test::BrowserWindow window(browser);
  ASSERT_TRUE(window.Open());
  ASSERT_TRUE(test::LoadPage(
      *browser, test::PlacePage("sanitizer.html",
                                "<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
                                "<body><div id='raw'></div><div id='clean'></div></body></html>")
                    .wstring()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    const std::wstring clean = SanitizeHtml(Utf8ToWide(c.markup), L"");
    const std::string script =
        "var raw = document.getElementById('raw'), clean = document.getElementById('clean');"
        "raw.innerHTML = " +
        Json::valueToQuotedString(c.markup) + "; clean.innerHTML = " +
        Json::valueToQuotedString(WideToUtf8(clean).c_str()) +
        ";"
        "var shown = [raw.innerText.replace(/\\s+/g, ''), clean.innerText.replace(/\\s+/g, '')];"
        "raw.innerHTML = ''; clean.innerHTML = ''; return shown;";
    const Json::Value shown = test::RunInPage(*browser, script);
    // The table holds what WebKit shows, and the sanitiser keeps that.
    EXPECT_EQ(shown[0].asString(), c.shown) << "WebKit";
    EXPECT_EQ(shown[1].asString(), c.shown) << "sanitised: " << WideToUtf8(clean);
  }
}

}  // namespace
}  // namespace lumvel
