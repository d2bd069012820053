/*
 * Gives the archive code one place to throw ZipError from either kind of file name string.
 */
#include "archive/ZipError.h"

namespace lumvel {

void ThrowZipError(int32_t code, const wchar_t* fileName) {
  throw ZipError(code, fileName ? std::wstring(fileName) : std::wstring());
}

void ThrowZipError(int32_t code, const std::wstring& fileName) { throw ZipError(code, fileName); }

}  // namespace lumvel
