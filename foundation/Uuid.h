#pragma once

// Random version-4 UUID texts.

#include <string>

namespace lumvel {

// A new random UUID as 36 lower-case characters, 8-4-4-4-12 hexadecimal
// digits separated by '-'. Thread-safe: one process-wide generator is used
// under its lock.
std::wstring NewUuidString();

}  // namespace lumvel
