#pragma once

// Per-user registry values. Keys and their string values live in one
// key/value file under $XDG_CONFIG_HOME/lumvel/ (else ~/.config/lumvel/);
// values round-trip exactly. Key paths and value names match ignoring case.
// The start-up entry (programs started at sign-in) is an XDG autostart
// desktop file per entry in $XDG_CONFIG_HOME/autostart/.

#include <string>

namespace lumvel {

// Key written by SetUserRegistryString and its one value name.
inline constexpr wchar_t kStartupValueKey[] = L"Software/lumvel/Install";
inline constexpr wchar_t kStartupValueName[] = L"Source";

// The registry file: $XDG_CONFIG_HOME/lumvel/registry (else
// ~/.config/lumvel/registry); "" when no configuration folder can be found.
std::wstring RegistryFilePath();

// The autostart folder: $XDG_CONFIG_HOME/autostart/ (else ~/.config/autostart/); "" when unknown.
std::wstring AutostartFolder();

// One open key of the per-user registry (closed when none).
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Closes an open key, then opens the key path, creating it when missing.
  // False (key closed) when the path is empty or the file cannot be written.
  bool Create(const std::wstring& keyPath);
  // Closes an open key, then opens the key path only when it exists.
  bool Open(const std::wstring& keyPath);
  bool IsOpen() const { return open_; }
  // Stores `text` under `name`; false when no key is open or the file cannot be written.
  bool SetString(const std::wstring& name, const std::wstring& text);
  // Reads the value into `out` up to its first zero character; false, with
  // `out` empty, when the key is closed, the value is missing, or it is longer
  // than 511 characters.
  bool GetString(const std::wstring& name, std::wstring& out) const;
  // Removes the value; false when it is missing or the file cannot be written.
  bool DeleteValue(const std::wstring& name);
  // Closes the key (nothing is held open; the key path is forgotten).
  void Close();

 private:
  std::wstring path_;
  bool open_ = false;
};

// Stores `value` under kStartupValueName of kStartupValueKey when that key
// already exists (it is never created here); the result is not reported.
void SetUserRegistryString(const std::wstring& value);

// True when the autostart entry `name` starts exactly the program `value`
// (paths compared exactly). Only reads: a missing autostart folder gives
// false and is not created. `name` must be made of [A-Za-z0-9._-] (not
// starting with "."), else false.
bool IsStartupEntrySet(const std::wstring& name, const std::wstring& value);

// With `on`: makes the autostart entry `name` start `value` (true without
// writing when it already does). Without `on`: removes the
// entry; true when it is gone afterwards. Names as for IsStartupEntrySet.
bool SetStartupEntry(const std::wstring& name, const std::wstring& value, bool on);

}  // namespace lumvel
