/*
 * Keeps one function-local list of program file codes: each set_program_codes call replaces the
 * whole list, and is_program_code scans it linearly, so it answers false until codes are set.
 */
#include "guardian/program_codes.h"

#include <algorithm>
#include <span>
#include <vector>

namespace guardian::detail {

namespace {

std::vector<INT>& program_codes() {
  static std::vector<INT> theCodes;
  return theCodes;
}

}  // namespace

void set_program_codes(std::span<const INT> codes) {
  program_codes().assign(codes.begin(), codes.end());
}

bool is_program_code(INT fileCode) {
  const std::vector<INT>& codes = program_codes();
  return std::find(codes.begin(), codes.end(), fileCode) != codes.end();
}

}  // namespace guardian::detail
