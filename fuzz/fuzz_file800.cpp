// Arbitrary bytes as a code 800 program file.
#include "fuzz/objinfo_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return corveld::fuzz::inspect_input(corveld::GETFILE800ATTRIBUTES, data, size);
}
