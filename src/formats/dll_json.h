// The DLLs of native programs in JSON (--dlls): a program's needs, a record
// per distinct DLL file, and the summary's counts. Names as the schema gives
// them; a need is {"name", "status", "resolved", "error", "problem"}.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "dlls/resolver.h"
#include "formats/json_writer.h"
#include "formats/scan_result.h"

namespace corveld {

// The members a program record gains with --dlls, after its fields.
inline constexpr std::array<std::string_view, 3> kProgramDllMembers = {"dlls", "dlls_complete",
                                                                       "dlls_problem"};

// The program record's members "dlls" (its direct needs, in the file's
// order; null for a program whose DLLs were not resolved), "dlls_complete"
// and "dlls_problem" (why its own list could not be read, else null).
void write_program_dlls(json::Writer& out, const ProgramView& program);

// The summary's "dlls" member.
void write_dll_summary(json::Writer& out, const ScanResult& result);

// {"type":"dll",...}: one DLL file the run's programs reached, with its own
// needs and how many programs need it themselves and in all.
void write_dll_record(json::Writer& out, const dlls::Resolver& resolver, const dlls::Dll& dll);

}  // namespace corveld
