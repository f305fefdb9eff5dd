// The do-nothing peer of the start-up rows: a C++ program linked like vidrune (libstdc++), so
// the ratio shows what vidrune adds to the cost of starting any such process.
#include <iostream>

int main() {
  std::cout << "";
  return 0;
}
