// The only export of leafpack: the version of its resource set. Everything
// else in the library is its resource table (see CMakeLists.txt).
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t GetVersion() { return 2; }
