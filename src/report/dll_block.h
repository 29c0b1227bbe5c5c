// The DLLs of native programs in the text report, with --dlls: after the
// statistics, how many native programs were resolved and how many have every
// DLL they need, then each DLL that is not found, not a DLL, unreadable or
// damaged, with the programs that need it, themselves or through the DLLs
// they need; the one most programs need first, as an operator reads the
// warnings above it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dlls/resolver.h"

namespace corveld {

// One DLL that keeps programs from starting.
struct DllProblem {
  std::string name;  // the need as stored when missing, else the file found
  dlls::NeedStatus status = dlls::NeedStatus::kMissing;
  guardian::INT error = guardian::err::kOk;  // unreadable
  std::string_view problem;                  // invalid: why
  std::vector<std::string> programs;         // as the report shows their names, in scan order
};

class DllBlock {
 public:
  explicit DllBlock(std::string localNode) : localNode_(std::move(localNode)) {}

  // A native program resolved: broken is what note_program gave for it.
  void add_program(std::string_view shownName, const dlls::ProgramDlls& program,
                   const std::vector<const dlls::Need*>& broken, const dlls::Resolver& resolver);

  // Writes the block through OUTLINE.
  void write(std::size_t filesRead) const;

  long programs() const { return programs_; }
  long complete_programs() const { return complete_; }

 private:
  DllProblem& problem(std::string_view name, dlls::NeedStatus status);

  std::string localNode_;
  long programs_ = 0;
  long complete_ = 0;
  std::vector<DllProblem> problems_;
  std::unordered_map<std::string, std::size_t> byKey_;  // status word, NUL, name
};

// The tree of the DLLs one program needs, as the ELF tree viewers show it:
// each need indented under what needs it, with the file found or why not; a
// DLL shown before is not opened again ("above"). Without the program (the
// scan did not reach it, or it is no native program read) a line says so.
void write_dll_tree(std::string_view shownName, const dlls::ProgramDlls* program,
                    const dlls::Resolver& resolver, std::string_view localNode);

}  // namespace corveld
