#pragma once

// Start-up prerequisites and the template installer: the data folder gets the
// shipped database on first start, and the pages, style sheets, scripts and
// images of leafpack.so are copied into it at every start.

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/ModuleResources.h"

namespace lumvel {

// Kinds of leafpack resources and their resource types.
enum class ResourceKind { StyleSheet = 1, Image = 2, Script = 3, Page = 4, HtmlTemplate = 5 };

// The type name of kinds 1-4 ("CSS", "IMG", "JS", "MODEL"); "" for HtmlTemplate.
std::string ResourceTypeName(ResourceKind kind);
// The resource type of a kind: the named type, or numeric type 23 for HtmlTemplate.
ResourceType ResourceTypeOf(ResourceKind kind);

// File name of the comment page (leafpack page 454) in TemplateFolder.
inline constexpr wchar_t kCommentPageFileName[] = L"review.html";

// One file that ExtractTemplates writes.
struct TemplateFile {
  ResourceKind kind;
  uint16_t id;
  std::wstring path;  // absolute; "" when the data folder is unknown
};

// Every file ExtractTemplates writes, in the order it writes them: images
// (the six ranking pictures into img/bangdan first), style sheets, scripts,
// pages. Paths are built from DataFolder and the page-path functions.
std::vector<TemplateFile> TemplateFiles();

// Makes sure the bookshelf database is in the data folder (creating the data
// folder and copying the shipped database when it is missing there), then,
// when both the data-folder database and leafpack.so beside the program
// exist, extracts the templates and returns true; false otherwise (nothing
// extracted). Writes no message.
bool CheckPrerequisites();

// Copies every style sheet, script, image and page out of leafpack.so
// (ResourceLibraryPath) into the data folder, replacing existing files. Does
// nothing when the library is missing or has no readable resource table; a
// resource that is missing or a file that cannot be written is skipped.
void ExtractTemplates();

// One resource of `library` into the file at `path`; false when the resource
// is missing or the file cannot be written completely.
bool WriteResourceToFile(const ModuleResources& library, uint16_t id, ResourceKind kind,
                         const std::wstring& path);

// The bytes of resource `id` of `kind` in `library`, unchanged, with their
// count in `size`; false (outputs untouched) when missing or empty.
bool LoadLibraryResource(const ModuleResources& library, uint64_t& size, ResourceKind kind,
                         uint16_t id, std::string& bytes);

// Writes the first `count` bytes of `bytes` as the whole content of the file
// at `path` (created or replaced); true only when every byte was written.
// False for an empty path or a count beyond the bytes given.
bool WriteBytesToFile(const std::wstring& path, const std::string& bytes, uint64_t count);

}  // namespace lumvel
