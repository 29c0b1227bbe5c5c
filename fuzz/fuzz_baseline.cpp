// The reader of an earlier report (--compare) over any bytes: a line at a
// time as the launcher hands it over; every input is taken or refused with
// a BaselineError, never a crash, a hang or unbounded memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/baseline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  corveld::BaselineReader reader("fuzz.jsonl");
  try {
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      reader.add_line(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    const corveld::Baseline baseline = reader.finish();
    // Every program is found again by its name, where the report gave it.
    for (std::size_t i = 0; i < baseline.size(); ++i) {
      if (baseline.find(baseline.name(i)) != i) __builtin_trap();
      (void)baseline.program(i);
    }
  } catch (const corveld::BaselineError&) {
  }
  return 0;
}
