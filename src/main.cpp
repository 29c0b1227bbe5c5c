// corveld: reports the user library that each program file is bound to.
#include "launcher/launcher.h"

int main(int argc, char** argv) {
  return corveld::launch(argc, argv);
}
