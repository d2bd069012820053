/*
 * Builds the whole book in memory as one string and writes it out in a single call at the end. The
 * constructor cuts the header and chapter sections from the template once; Export fills the
 * header, then appends a filled chapter section for each chapter it reaches, and converts the
 * result to UTF-8.
 */
#include "bookio/TxtExporter.h"

#include <algorithm>

#include "database/BookPaths.h"
#include "foundation/FileSystem.h"
#include "foundation/HtmlCleanup.h"
#include "foundation/Shell.h"
#include "foundation/TextConvert.h"

namespace lumvel {

namespace {

const wchar_t* const kTemplateMissingText = L"导出失败：程序缺少 TXT 模板。";
const wchar_t* const kWriteFailedText = L"导出失败：无法写入文件 ";

}  // namespace

TxtExporter::TxtExporter() {
  kind = kExportKindTxt;
  template_ = LoadTemplateText(kTxtTemplateResource);
  headerSection_ = ExtractTemplateSection(template_, L"StoryHeader");
  chapterSection_ = ExtractTemplateSection(template_, L"Chapter");
}

std::wstring TxtExporter::Export(const std::wstring& folder, int32_t firstChapter,
                                 const std::atomic<bool>* cancel) {
  ClearError();
  if (headerSection_.empty() || chapterSection_.empty()) return Fail(kTemplateMissingText, L"");

  std::wstring output = FillPlaceholders(headerSection_, {{L"Title", DisplayTitle()},
                                                          {L"Author", author},
                                                          {L"Intro", HtmlToText(introduction)},
                                                          {L"DateTime", CurrentDateTimeString()}});
  const std::wstring path = OutputPath(folder, kChapterFileSuffix);

  // A negative firstChapter starts at 0; one at or past the chapter count leaves a file with only
  // the header.
  for (size_t i = static_cast<size_t>(std::max(firstChapter, 0)); i < chapters.size(); ++i) {
    // Cancelling only ends the loop: the chapters gathered so far are still written and the path
    // is returned.
    if (Cancelled(cancel)) break;
    const std::wstring chapterTitle = ChapterTitle(i);
    const std::wstring content = NormalizeChapterText(ChapterText(chapters[i]));
    ReportProgress(i, chapterTitle);
    std::wstring text = content.empty() ? std::wstring() : HtmlToText(content);
    // This covers both a chapter with no content and one whose markup holds no text.
    if (text.empty()) text = kMissingChapterNotice;
    output += FillPlaceholders(chapterSection_,
                               {{L"ChapterName", chapterTitle}, {L"ChapterContent", text}});
  }

  if (!WriteFileBytes(path, WideToUtf8(output))) return Fail(kWriteFailedText, path);
  return path;
}

}  // namespace lumvel
