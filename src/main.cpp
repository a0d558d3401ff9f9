#include <iostream>

int main() {
  std::cout << "Arborel " << ARBOREL_VERSION << '\n';
  return 0;
}
