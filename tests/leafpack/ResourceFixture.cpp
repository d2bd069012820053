// A module that carries nothing but a resource table (see CMakeLists.txt).
extern "C" __attribute__((visibility("default"))) int ResourceFixtureMarker() { return 7; }
