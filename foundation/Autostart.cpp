/*
 * Reads and writes the start-up entry under the same name and program path, so IsAutostartOn looks
 * for exactly what SetAutostart stores.
 */
#include "foundation/Autostart.h"

#include "foundation/AppFolders.h"
#include "foundation/Registry.h"

namespace lumvel {

std::wstring AutostartEntryPath() {
  const std::wstring folder = AutostartFolder();
  return folder.empty() ? folder : folder + kAutostartEntryName + L".desktop";
}

bool IsAutostartOn() { return IsStartupEntrySet(kAutostartEntryName, MainProgramPath()); }

bool SetAutostart(bool on) { return SetStartupEntry(kAutostartEntryName, MainProgramPath(), on); }

}  // namespace lumvel
