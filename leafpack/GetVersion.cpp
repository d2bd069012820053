// The only export of leafpack: the version of its resource set. Everything
// else in the library is its resource table (see CMakeLists.txt), whose
// version record carries the same number, so that the updater can read it
// from a downloaded file without loading it.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t GetVersion() {
  return LEAFPACK_RESOURCE_SET_VERSION;
}
