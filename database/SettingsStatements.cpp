/*
 * Reads and writes the key/value rows of Settings, keeps the single Profile row and can empty a
 * table. The named getters and setters go through GetSetting and SetSetting, where values are
 * plain text and an empty string means "not set". LoadReaderSettings and StoreReaderSettings walk
 * kReadingSettings, so the same list drives both directions. The settings revision is created on
 * its first read, so that getter can also write.
 */
#include "database/Database.h"
#include "database/Schema.h"
#include "database/StatementHelpers.h"
#include "foundation/StringUtil.h"
#include "foundation/Uuid.h"

namespace lumvel {

namespace {

// Keys of the settings table besides the reading settings' own
// (kReadingSettings).
constexpr wchar_t kExportFolderKey[] = L"ExportFolder";
// These texts are the stored keys themselves: with a changed text, rows already written under the
// old one are no longer found.
constexpr wchar_t kSettingsRevisionKey[] = L"SRev";
constexpr wchar_t kSyncedSettingsRevisionKey[] = L"SyncedSRev";
constexpr wchar_t kDataVersionKey[] = L"Version";

}  // namespace

// A failed prepare or bind gives an empty string too, so a caller cannot tell an error from a
// stored empty value.
std::wstring BookshelfDb::GetSetting(const std::wstring& key) {
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(),
                         L"SELECT SettingValue FROM Settings WHERE SettingKey = :SettingKey"))
    return L"";
  if (!statement.BindText(L":SettingKey", key)) return L"";
  return FirstRowText(statement, L"SettingValue");
}

// The replacement relies on a unique SettingKey: SQLite removes the old row only when the new one
// collides with it. No result is reported to the caller.
void BookshelfDb::SetSetting(const std::wstring& key, const std::wstring& value) {
  Writing hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(),
                         L"INSERT OR REPLACE INTO Settings (SettingKey, SettingValue) "
                         L"VALUES (:SettingKey, :SettingValue)"))
    return;
  if (statement.BindText(L":SettingKey", key) && statement.BindText(L":SettingValue", value))
    statement.Step();
}

// A stored empty value counts as missing, so writing L"" to a reading setting brings its fallback
// back.
std::wstring BookshelfDb::SettingOrDefault(const wchar_t* key, const wchar_t* fallback) {
  std::wstring value = GetSetting(key);
  return value.empty() ? std::wstring(fallback) : value;
}

std::wstring BookshelfDb::GetReadingSetting(ReadingSetting setting) {
  const ReadingSettingDef& def = ReadingSettingDefOf(setting);
  return SettingOrDefault(def.key, def.fallback);
}

void BookshelfDb::SetReadingSetting(ReadingSetting setting, const std::wstring& value) {
  SetSetting(ReadingSettingDefOf(setting).key, value);
}

std::wstring BookshelfDb::GetExportFolder() { return GetSetting(kExportFolderKey); }
void BookshelfDb::SetExportFolder(const std::wstring& value) {
  SetSetting(kExportFolderKey, value);
}

// Looks at the stored key directly; asking GetSettingsRevision would create a revision and so
// change the answer.
bool BookshelfDb::HasSettingsRevision() { return !GetSetting(kSettingsRevisionKey).empty(); }

std::wstring BookshelfDb::GetSettingsRevision() {
  std::wstring revision = GetSetting(kSettingsRevisionKey);
  if (revision.empty()) {
    // The new id is stored at once so that later calls return the same revision instead of a fresh
    // one each time.
    revision = NewUuidString();
    SetSettingsRevision(revision);
  }
  return revision;
}
void BookshelfDb::SetSettingsRevision(const std::wstring& value) {
  SetSetting(kSettingsRevisionKey, value);
}
std::wstring BookshelfDb::GetSyncedSettingsRevision() {
  return GetSetting(kSyncedSettingsRevisionKey);
}
void BookshelfDb::SetSyncedSettingsRevision(const std::wstring& value) {
  SetSetting(kSyncedSettingsRevisionKey, value);
}
std::wstring BookshelfDb::GetDataVersion() { return GetSetting(kDataVersionKey); }
void BookshelfDb::SetDataVersion(const std::wstring& version) {
  SetSetting(kDataVersionKey, version);
}

void BookshelfDb::LoadReaderSettings(ReaderSettings& settings) {
  for (const ReadingSettingDef& def : kReadingSettings) {
    // Goes through the getter with the fallback, so a setting without a stored value arrives as
    // its default. Storing the loaded struct later turns that default into a stored value.
    settings.*def.field = GetReadingSetting(def.setting);
  }
  settings.SettingsRevision = GetSettingsRevision();
  settings.SyncedSettingsRevision = GetSyncedSettingsRevision();
}

// Leaves the synced revision as stored; it changes only through SetSyncedSettingsRevision.
void BookshelfDb::StoreReaderSettings(const ReaderSettings& settings) {
  for (const ReadingSettingDef& def : kReadingSettings) {
    SetReadingSetting(def.setting, settings.*def.field);
  }
  // An empty revision here clears the stored one, and the next GetSettingsRevision then makes a
  // new id.
  SetSettingsRevision(settings.SettingsRevision);
}

bool BookshelfDb::StoreUserProfile(const std::wstring& userId, const std::wstring& name,
                                   const std::wstring& accountText, int32_t number1,
                                   int32_t number2, int32_t number3) {
  Writing hold(*this);
  // Slot is always 1: the one row is replaced, never added to.
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(),
                         L"INSERT OR REPLACE INTO Profile (UserId, UserName, LoginText, Number1, "
                         L"Number2, Slot, Number3) VALUES (:UserId, :UserName, :LoginText, "
                         L":Number1, :Number2, :Slot, :Number3)"))
    return false;
  // The chain stops at the first bind that fails, so the row is written only with all seven values
  // bound.
  return statement.BindText(L":UserId", userId) && statement.BindText(L":UserName", name) &&
         statement.BindText(L":LoginText", accountText) &&
         statement.BindInt(L":Number1", number1) && statement.BindInt(L":Number2", number2) &&
         statement.BindInt(L":Slot", 1) && statement.BindInt(L":Number3", number3) &&
         statement.Step();
}

bool BookshelfDb::LoadUserProfile(UserProfile& profile) {
  Reading hold(*this);
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(), L"SELECT * FROM Profile")) return false;
  SqlResultTable table(statement);
  if (!table.Fetch() || table.RowCount() == 0) return false;
  // Works on a copy of the caller's values: a column the table lacks leaves its field as it was,
  // and the early returns above leave the whole profile untouched.
  UserProfile read = profile;
  std::wstring text;
  table.GetCellByName(L"UserId", 0, read.UserId);
  table.GetCellByName(L"UserName", 0, read.Name);
  table.GetCellByName(L"LoginText", 0, read.AccountText);
  if (table.GetCellByName(L"Number1", 0, text)) read.Number1 = CellToInt(text);
  if (table.GetCellByName(L"Number2", 0, text)) read.Number2 = CellToInt(text);
  if (table.GetCellByName(L"Number3", 0, text)) read.Number3 = CellToInt(text);
  profile = read;
  return true;
}

// Deletes every row of the table but keeps the table itself. SQL cannot bind a table name as a
// parameter, so the name becomes part of the statement text.
bool BookshelfDb::ExecuteOnTable(const std::wstring& table) {
  Writing hold(*this);
  // Only a table of the schema; the name is checked, then quoted.
  if (!SqlDatabase::TableExists(table)) return false;
  SqlStatement statement;
  if (!statement.Prepare(GetHandle(), L"DELETE FROM " + QuoteIdentifier(table))) return false;
  return statement.Step();
}

}  // namespace lumvel
