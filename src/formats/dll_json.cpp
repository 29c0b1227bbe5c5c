/*
 * Writes the --dlls parts of the JSON report through a json::Writer: a program's needs, one record
 * per DLL file, and the summary's counts. Each need finds its file in the resolver by index. A
 * zero error number is written as null. write_program_dlls adds three members and
 * write_dll_summary one, so each must be called inside an open object.
 */
#include "formats/dll_json.h"

#include <string_view>

namespace corveld {

namespace {

void write_number_or_null(json::Writer& out, std::string_view key, long number) {
  out.key(key);
  // Zero stands for no error and becomes null, so an error number of 0 never appears.
  if (number != 0) {
    out.value(number);
  } else {
    out.null();
  }
}

void write_needs(json::Writer& out, const dlls::Resolver& resolver,
                 const std::vector<dlls::Need>& needs) {
  out.begin_array();
  for (const dlls::Need& need : needs) {
    // A need marked kNoDll has no file, and its resolved, error and problem members are written
    // from empty values.
    const dlls::Dll* file = need.dll != dlls::kNoDll ? &resolver.dll(need.dll) : nullptr;
    out.begin_object().member("name", need.name).member("status", dlls::status_word(need.status));
    out.key("resolved").string_or_null(file != nullptr ? std::string_view(file->name) : "");
    write_number_or_null(out, "error", file != nullptr ? file->error : 0);
    out.key("problem").string_or_null(file != nullptr ? file->problem : "");
    out.end_object();
  }
  out.end_array();
}

std::string_view list_problem(const dlls::ProgramDlls& program) {
  switch (program.listStatus) {
    case objinfo::DynamicStatus::kRead:
      // A list that was read has no problem, so the view is empty.
      return {};
    case objinfo::DynamicStatus::kNotElf:
      return "no ELF header";
    case objinfo::DynamicStatus::kUnreadable:
      return "unreadable";
    case objinfo::DynamicStatus::kInvalid:
      // Only an invalid list carries the program's own problem text.
      return program.problem;
  }
  return {};
}

}  // namespace

void write_program_dlls(json::Writer& out, const ProgramView& program) {
  // The names are unpacked in kProgramDllMembers' order: needs, complete, problem.
  const auto [needs, complete, problem] = kProgramDllMembers;
  out.key(needs);
  // Without resolved DLLs the program still gets all three keys, each null.
  if (program.dlls == nullptr) {
    out.null();
    out.key(complete).null();
    out.key(problem).null();
    return;
  }
  // The resolver is dereferenced whenever dlls is set.
  write_needs(out, *program.resolver, program.dlls->needs);
  out.member(complete, program.dlls->complete);
  out.key(problem).string_or_null(list_problem(*program.dlls));
}

void write_dll_record(json::Writer& out, const dlls::Resolver& resolver, const dlls::Dll& dll) {
  out.begin_object()
      .member("type", "dll")
      .member("name", dll.name)
      .member("status", dlls::status_word(dll.status));
  out.key("needs");
  write_needs(out, resolver, dll.needs);
  write_number_or_null(out, "error", dll.error);
  out.key("problem").string_or_null(dll.problem);
  out.member("programs_direct", dll.programsDirect).member("programs", dll.programsReached);
  out.end_object();
}

void write_dll_summary(json::Writer& out, const ScanResult& result) {
  out.key("dlls").begin_object();
  out.member("programs", result.dllPrograms).member("incomplete_programs", result.dllIncomplete);
  out.key("needs").begin_object();
  for (const dlls::NeedStatus status : dlls::kNeedStatuses) {
    out.member(dlls::status_word(status), result.dllNeeds[static_cast<std::size_t>(status)]);
  }
  out.end_object();
  // Counts distinct DLL files by status, indexed like dllNeeds; all zero without totals.
  std::array<long, dlls::kNeedStatuses.size()> files{};
  if (result.totals.dlls != nullptr) {
    for (const dlls::Dll& dll : result.totals.dlls->dlls()) {
      ++files[static_cast<std::size_t>(dll.status)];
    }
  }
  out.key("files").begin_object();
  for (const dlls::NeedStatus status : dlls::kNeedStatuses) {
    // Missing has no entry among the file counts.
    if (status == dlls::NeedStatus::kMissing) continue;
    out.member(dlls::status_word(status), files[static_cast<std::size_t>(status)]);
  }
  out.end_object();
  out.end_object();
}

}  // namespace corveld
