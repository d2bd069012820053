// The lumvel executable: the program's start, then its message loop.

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "foundation/TextConvert.h"
#include "ui/app/ProgramStart.h"

int main(int argc, char** argv) {
  // Wayland matches windows to the desktop file by the application id (the
  // X11 window class is set by the start, after GTK's own start).
  g_set_prgname(LUMVEL_APP_ID);

  std::vector<std::wstring> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(lumvel::Utf8ToWide(argv[i] ? argv[i] : ""));
  return lumvel::RunProgram(arguments);
}
