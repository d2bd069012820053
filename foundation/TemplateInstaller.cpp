/*
 * Copies the shipped database and the files packed in the resource library into the data folder.
 * CheckPrerequisites drives the start-up path: it puts the database in place first and calls
 * ExtractTemplates only when database and library both exist. Steps is the single source of
 * folders, resource ids and target paths, so the list from TemplateFiles and the files actually
 * written cannot drift apart. Each resource is looked up by LoadLibraryResource and written by
 * WriteBytesToFile, with WriteResourceToFile joining the two. Nothing is remembered between calls;
 * paths are worked out afresh each time.
 */
#include "foundation/TemplateInstaller.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "foundation/AppFolders.h"
#include "foundation/FileSystem.h"
#include "foundation/TextConvert.h"

namespace lumvel {
namespace {

struct NamedResource {
  // Looked up in the library together with the resource kind, so a wrong id makes that file fail
  // to load and be skipped.
  uint16_t id;
  const wchar_t* name;
};

// Images in the order written: the ranking pictures into img/bangdan, then img.
constexpr NamedResource kRankingImages[] = {
    {158, L"bangshou_bg.gif"},    {170, L"bangshou_title.gif"}, {189, L"bd_list_picb.png"},
    {202, L"bd_listdata_bg.gif"}, {219, L"bd_number.png"},      {232, L"top_toolbg.gif"},
};
constexpr NamedResource kImages[] = {
    {159, L"dot.png"},
    {160, L"book_loading.gif"},
    {161, L"bs.gif"},
    {162, L"btn1.png"},
    {164, L"cl.gif"},
    {166, L"column_bg.gif"},
    {167, L"column_button.gif"},
    {168, L"dajia_sou.gif"},
    {169, L"df.gif"},
    {171, L"checkbox_checked.png"},
    {179, L"reader_button_normal.png"},
    {180, L"reader_button_over.png"},
    {181, L"gonggao_icon.gif"},
    {182, L"hc.gif"},
    {184, L"jilu_loading.gif"},
    {185, L"line.gif"},
    {187, L"default_cover.jpg"},
    {200, L"nodata_icon.gif"},
    {201, L"onLoad.gif"},
    {203, L"paixu_bg.gif"},
    {204, L"yh.gif"},
    {209, L"list_arrow_down_sm.png"},
    {210, L"list_arrow_up_sm.png"},
    {211, L"search_biao.gif"},
    {212, L"search_borbg.gif"},
    {213, L"search_btn.gif"},
    {214, L"search_Btn_back.gif"},
    {215, L"s1.gif"},
    {217, L"star.gif"},
    {218, L"button_read_more.gif"},
    {220, L"ToolPosition_bg.gif"},
    {221, L"listPic_yinying.png"},
    {222, L"topButton_icon.gif"},
    {223, L"x.png"},
    {224, L"lh.gif"},
    {225, L"yj.gif"},
    {231, L"reader_quanping_escts.png"},
    {465, L"reader_loading.gif"},
    {464, L"reader_end_btn.gif"},
    {466, L"logo.bmp"},
    {467, L"big_load.gif"},
};
constexpr NamedResource kStyleSheets[] = {{140, L"category.css"}, {143, L"rank.css"}};
constexpr NamedResource kScripts[] = {
    {150, L"jquery-1.7.2.min.js"}, {151, L"jquery.cookie.js"}, {152, L"jquery.lazyload.js"},
    {154, L"pngfix.js"},           {155, L"lumvel.js"},        {157, L"bangdan.js"},
};

// One extraction step: a folder (created when missing) and its files.
struct Step {
  std::wstring folder;
  std::vector<TemplateFile> files;
};

// N is deduced from the array, so a table can gain or lose rows without a count or end marker to
// keep in step.
template <size_t N>
Step NamedStep(ResourceKind kind, const std::wstring& folder, const NamedResource (&list)[N]) {
  Step step{folder, {}};
  for (const NamedResource& r : list) {
    // An unknown folder must give an empty path, not the bare file name: WriteBytesToFile refuses
    // an empty path, while a bare name would land in the working directory.
    step.files.push_back({kind, r.id, folder.empty() ? std::wstring() : folder + r.name});
  }
  return step;
}

// The four steps in the order ExtractTemplates runs them. With no data
// folder every folder and path is "".
std::vector<Step> Steps() {
  std::wstring data = DataFolder();
  // The name is appended without a separator, so DataFolder has to end with one already.
  auto under = [&](const wchar_t* name) { return data.empty() ? std::wstring() : data + name; };
  std::vector<Step> steps;

  // Images: testing and creating img/bangdan creates img too.
  Step images = NamedStep(ResourceKind::Image, under(L"img/bangdan/"), kRankingImages);
  Step plain = NamedStep(ResourceKind::Image, under(L"img/"), kImages);
  // The merged step keeps img/bangdan/ as its folder, which serves only for the existence test;
  // each plain image carries its own full path under img/.
  images.files.insert(images.files.end(), plain.files.begin(), plain.files.end());
  steps.push_back(std::move(images));

  steps.push_back(NamedStep(ResourceKind::StyleSheet, under(L"css/"), kStyleSheets));
  steps.push_back(NamedStep(ResourceKind::Script, under(L"js/"), kScripts));

  std::wstring pages = TemplateFolder();
  // The other page paths come from their own functions; this one is joined here and must stay
  // empty when the folder is unknown.
  std::wstring comments = pages.empty() ? std::wstring() : pages + kCommentPageFileName;
  steps.push_back(Step{pages,
                       {
                           {ResourceKind::Page, 132, ReaderPageDPath()},
                           {ResourceKind::Page, 131, ShelfPageCPath()},
                           {ResourceKind::Page, 134, ReaderPageCPath()},
                           {ResourceKind::Page, 135, ShelfPopupPagePath()},
                           {ResourceKind::Page, 136, ShelfPageBPath()},
                           {ResourceKind::Page, 137, ShelfPageAPath()},
                           {ResourceKind::Page, 138, SearchPopupPagePath()},
                           {ResourceKind::Page, 139, UpdateToastPagePath()},
                           {ResourceKind::Page, 451, ReaderPageAPath()},
                           {ResourceKind::Page, 463, ReaderPageBPath()},
                           {ResourceKind::Page, 454, comments},
                       }});
  return steps;
}

// CopyFileW with failIfExists: never replaces an existing target.
void CopyFileIfAbsent(const std::wstring& from, const std::wstring& to) {
  // The error_code overload keeps a failed copy from throwing. The code is dropped because the
  // caller tests for the target again.
  std::error_code error;
  std::filesystem::copy_file(std::filesystem::path(WideToUtf8(from)),
                             std::filesystem::path(WideToUtf8(to)),
                             std::filesystem::copy_options::none, error);
}

}  // namespace

std::string ResourceTypeName(ResourceKind kind) {
  switch (kind) {
    case ResourceKind::StyleSheet:
      return "CSS";
    case ResourceKind::Image:
      return "IMG";
    case ResourceKind::Script:
      return "JS";
    case ResourceKind::Page:
      return "MODEL";
    case ResourceKind::HtmlTemplate:
      break;
  }
  return {};
}

ResourceType ResourceTypeOf(ResourceKind kind) {
  // Handled before the named kinds because its type is a number; ResourceTypeName would return an
  // empty name for it.
  if (kind == ResourceKind::HtmlTemplate) return ResourceType::Numbered(kResourceTypeHtml);
  return ResourceType::Named(ResourceTypeName(kind));
}

std::vector<TemplateFile> TemplateFiles() {
  std::vector<TemplateFile> files;
  for (const Step& step : Steps()) files.insert(files.end(), step.files.begin(), step.files.end());
  return files;
}

bool CheckPrerequisites() {
  std::wstring database = DatabasePath();
  std::wstring shipped = ShippedDatabasePath();
  std::wstring library = ResourceLibraryPath();
  if (database.empty()) return false;
  // Created on a fresh profile (the copy needs it) and kept the owner's
  // alone at every start: it holds the login text.
  EnsureDataFolder();
  // Copied only when no database is there, so the reader's existing data survives every later
  // start.
  if (!FileExists(database) && FileExists(shipped)) CopyFileIfAbsent(shipped, database);
  // The database is tested again because the copy above may have failed without a report.
  if (FileExists(database) && !library.empty() && PathExists(library)) {
    // Single files that could not be extracted do not change the result, since ExtractTemplates
    // reports nothing back.
    ExtractTemplates();
    return true;
  }
  return false;
}

void ExtractTemplates() {
  std::wstring libraryPath = ResourceLibraryPath();
  if (libraryPath.empty() || !PathExists(libraryPath)) return;
  ModuleResources library;
  if (!library.Open(libraryPath)) return;
  for (const Step& step : Steps()) {
    // An empty folder means the location is unknown, and none of the step's files could be placed.
    if (step.folder.empty()) continue;
    if (!PathExists(step.folder)) CreateFolderChain(step.folder);
    for (const TemplateFile& file : step.files) {
      WriteResourceToFile(library, file.id, file.kind, file.path);  // a failed file is skipped
    }
  }
}

bool WriteResourceToFile(const ModuleResources& library, uint16_t id, ResourceKind kind,
                         const std::wstring& path) {
  uint64_t size = 0;
  std::string bytes;
  if (!LoadLibraryResource(library, size, kind, id, bytes)) return false;
  return WriteBytesToFile(path, bytes, size);
}

bool LoadLibraryResource(const ModuleResources& library, uint64_t& size, ResourceKind kind,
                         uint16_t id, std::string& bytes) {
  const ResourceEntry* entry = library.FindEntry(ResourceTypeOf(kind), id);
  // An empty entry counts as missing, so WriteResourceToFile returns before opening the target and
  // an existing file keeps its content.
  if (entry == nullptr || entry->bytes.empty()) return false;
  size = entry->bytes.size();
  bytes = entry->bytes;
  return true;
}

bool WriteBytesToFile(const std::wstring& path, const std::string& bytes, uint64_t count) {
  // Both checks must precede the open, whose O_TRUNC would already have emptied an existing file.
  if (path.empty() || count > bytes.size()) return false;
  int fd = ::open(WideToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  uint64_t done = 0;
  bool ok = true;
  while (done < count) {
    // One write may take only part of the data. With 10000 bytes and 4096 taken, the next round
    // starts at offset 4096 and asks for 5904.
    ssize_t wrote = ::write(fd, bytes.data() + done, static_cast<size_t>(count - done));
    // A signal that interrupts the call before anything was written is no failure; the same range
    // is tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      ok = false;
      break;
    }
    done += static_cast<uint64_t>(wrote);
  }
  // Closing can still report a delayed write error, so it counts towards the result; it also runs
  // after a failed write, to release the descriptor.
  if (::close(fd) != 0) ok = false;
  return ok;
}

}  // namespace lumvel
