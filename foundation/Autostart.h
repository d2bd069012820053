#pragma once

// The program's own start with the desktop: the XDG autostart entry
// "lumvel.desktop" in AutostartFolder ($XDG_CONFIG_HOME/autostart/, else
// ~/.config/autostart/) that starts MainProgramPath. Written and read through
// the start-up entries of Registry.h.

#include <string>

namespace lumvel {

// The name of the program's entry (its file name without ".desktop").
inline constexpr wchar_t kAutostartEntryName[] = L"lumvel";

// The entry's file; "" when no configuration folder is known.
std::wstring AutostartEntryPath();

// True when the entry exists and starts this program.
bool IsAutostartOn();

// Writes (on) or removes (off) the entry; true when the entry is as asked
// afterwards.
bool SetAutostart(bool on);

}  // namespace lumvel
