// velkord: the headless Velkor server.
#include <cstdio>

int main() {
  std::puts("velkord " VELKOR_VERSION);
  return 0;
}
