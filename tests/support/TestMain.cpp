#include <gtest/gtest.h>

#include <clocale>

// Any report stops the test, also where the type check is recoverable; the
// file names the reports that stand in the desktop libraries' code.
extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1:suppressions=" LUMVEL_SOURCE_DIR
         "/tests/support/ubsan.supp";
}

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "C.UTF-8");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
