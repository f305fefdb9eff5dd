// The do-nothing peer of the start-up rows: a C++ program linked as the toolchain links one by
// default (the shared C++ runtime), so the ratio compares vidrune with starting any such process.
#include <iostream>

int main() {
  std::cout << "";
  return 0;
}
