// The desktop program: the launcher with the native window.
#include "arborel/desktop/launcher.hpp"
#include "arborel/desktop/window/native_window.hpp"

int main(int argc, char** argv) {
  return arborel::desktop::launcher_main(argc, argv, arborel::desktop::window::open_window);
}
