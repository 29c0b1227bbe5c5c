// Arbitrary bytes as a code 700 program file.
#include "fuzz/objinfo_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return corveld::fuzz::inspect_input(corveld::GETFILE700ATTRIBUTES, data, size);
}
