// A second start of the program for the single-instance tests: takes the
// guard named by its argument and exits 0 when it handed over to a running
// first instance, 3 when it became the first itself, 4 otherwise.

#include <string>

#include "foundation/TextConvert.h"
#include "ui/kit/SingleInstance.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  lumvel::SingleInstance guard;
  switch (guard.Acquire(lumvel::Utf8ToWide(argv[1]))) {
    case lumvel::SingleInstance::Result::HandedOver:
      return 0;
    case lumvel::SingleInstance::Result::First:
      return 3;
    default:
      return 4;
  }
}
