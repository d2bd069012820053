#pragma once

// Module resources: a table of resources (bytes under a type and an id) that
// the build embeds into a module's own ELF section (.lumvel_res) with
// lumvel_embed_resources (tools/resources/Resources.cmake), and the reader
// that finds them again in the module FILE. Reading never loads or runs the
// module: a library from an update can be inspected before it is trusted.

#include <cstdint>
#include <string>
#include <vector>

namespace lumvel {

// Numeric resource types.
inline constexpr uint16_t kResourceTypeVersion = 16;
inline constexpr uint16_t kResourceTypeHtml = 23;

// Languages of the resources.
inline constexpr uint16_t kResourceLanguageChinese = 2052;
inline constexpr uint16_t kResourceLanguageEnglish = 1033;

// A resource type: either a number (16, 23) or a name ("CSS", "IMG", ...).
struct ResourceType {
  uint16_t number = 0;  // 0 for a named type
  std::string name;     // empty for a numeric type

  static ResourceType Numbered(uint16_t value) { return ResourceType{value, {}}; }
  static ResourceType Named(std::string value) { return ResourceType{0, std::move(value)}; }
  bool IsNamed() const { return number == 0; }
  bool operator==(const ResourceType& other) const = default;
};

// One resource of a table.
struct ResourceEntry {
  ResourceType type;
  uint16_t id = 0;
  uint16_t language = 0;
  std::string bytes;
};

// The resource table of one module file, read whole into memory.
class ModuleResources {
 public:
  // Reads the table of the module at `path` (UTF-8 file path). False, with
  // the object left empty, when the file cannot be read, is not a 64-bit
  // little-endian ELF file, has no .lumvel_res section, or the table in it is
  // damaged (any offset or size outside the section).
  bool Open(const std::string& path);
  // Open with a wide path.
  bool Open(const std::wstring& path);
  // Parses a table blob as the build writes it; false (object empty) when damaged.
  bool Parse(const std::string& blob);

  // True after a successful Open or Parse.
  bool IsOpen() const { return open_; }

  // The bytes of the resource of `type` and `id` (any language), copied
  // unchanged into `bytes`; false and `bytes` untouched when there is none.
  bool Find(const ResourceType& type, uint16_t id, std::string& bytes) const;
  // The entry of `type` and `id`, or null; owned by this object.
  const ResourceEntry* FindEntry(const ResourceType& type, uint16_t id) const;

  // Every resource in table order.
  const std::vector<ResourceEntry>& Entries() const { return entries_; }

 private:
  bool open_ = false;
  std::vector<ResourceEntry> entries_;
};

// One resource out of a module file: Open plus Find in one call.
bool LoadModuleResource(const std::wstring& modulePath, const ResourceType& type, uint16_t id,
                        std::string& bytes);

// The section bytes named `sectionName` of the ELF file at `path` (UTF-8).
// False when the file cannot be read, is not a 64-bit little-endian ELF file
// or has no such section (or its bounds lie outside the file).
bool ReadElfSection(const std::string& path, const std::string& sectionName, std::string& bytes);

// The version-record string of a resource library that holds the version
// of its resource set: the number its GetVersion export returns.
inline constexpr wchar_t kResourceSetVersionKey[] = L"ResourceSetVersion";

// The version record of a module (type 16, id 1).
struct VersionRecord {
  uint16_t fileVersion[4] = {0, 0, 0, 0};
  uint16_t productVersion[4] = {0, 0, 0, 0};
  uint16_t language = 0;  // of the string table (0x0804)
  uint16_t codePage = 0;  // of the string table (1200, UTF-16)
  std::vector<std::pair<std::wstring, std::wstring>> strings;

  // The value stored under `key` (compared exactly), "" when missing.
  std::wstring String(const std::wstring& key) const;
};

// Decodes version record bytes; false (record untouched) when damaged.
bool ParseVersionRecord(const std::string& bytes, VersionRecord& record);
// The version record of the module at `modulePath`; false when it has none.
bool ReadModuleVersion(const std::wstring& modulePath, VersionRecord& record);

// The resource-set version of the library at `modulePath` (the number its
// GetVersion export returns), read from its version record's
// kResourceSetVersionKey string without loading the file; 0 when the file is
// missing, has no readable version record or no positive number there.
int32_t ReadLibraryVersion(const std::wstring& modulePath);

}  // namespace lumvel
