// qelmarch: without arguments the main window; with a subcommand a run
// without any window.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::puts("usage: qelmarch [create|info|sample|archive|dupes|password] ...");
    return 0;
  }
  std::fputs("qelmarch: not built yet\n", stderr);
  return 1;
}
