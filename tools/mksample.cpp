// Writes the sample system: a small NonStop system image with program files of
// every kind that the report can show, used by the README's main command.
//
//   mksample DIRECTORY
#include <cstdio>
#include <exception>
#include <string>

#include "tools/lib/sample_system.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mksample DIRECTORY\n");
    return 2;
  }
  try {
    corveld::tools::write_sample_system(argv[1]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mksample: %s\n", error.what());
    return 1;
  }
  return 0;
}
