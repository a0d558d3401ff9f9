// The desktop program: the launcher with the native window.
#include "arborel/launcher.hpp"
#include "arborel/window/native_window.hpp"

int main(int argc, char** argv) { return arborel::launcher_main(argc, argv, arborel::window::open_window); }
