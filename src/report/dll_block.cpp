/*
 * Collects, while the scan runs, what went wrong with the DLLs of each native program, and prints
 * it as the closing block; it also prints one program's DLL tree. add_program is called once per
 * resolved program: it counts programs and complete ones, and files each broken need under a
 * DllProblem keyed by status and name. One bad DLL needed by several programs therefore gives one
 * entry that lists them all. write prints the counters, then the problems, most-needed first.
 * write_dll_tree walks one program's needs depth first and expands each found DLL only where it
 * first appears.
 */
#include "report/dll_block.h"

#include <algorithm>
#include <unordered_set>

#include "outfile/outfile.h"
#include "util/node_name.h"
#include "util/printable.h"

namespace corveld {

using namespace guardian;
using dlls::NeedStatus;

namespace {

constexpr std::string_view kProgramsLabel = "Native programs with DLLs resolved: ";
constexpr std::string_view kCompleteLabel = "Programs with every DLL found:      ";
constexpr std::string_view kFilesLabel = "DLL files read:                     ";
constexpr std::string_view kWarning = "  * WARNING   ";
constexpr std::string_view kProgramIndent = "    ";
// A name from a file is shown in its printable form, cut to what a line
// holds.
constexpr std::size_t kShownNameMax = 512;

// A name longer than 512 bytes keeps its first 512 bytes and gets "..." appended; a 600-byte name
// shows 512 bytes, then "...".
std::string shown_name(std::string_view name) {
  std::string shown = printable::shown(name.substr(0, kShownNameMax));
  if (name.size() > kShownNameMax) shown += "...";
  return shown;
}

// A label of 36 bytes puts the count in column 37, as the statistics do.
void write_counter(std::string_view label, long value) {
  outline_put(0, label);
  outline_append(std::to_string(value));
  write_outline();
}

// kFound adds no text, so only the count part follows. For example, kMissing with programs 3 gives
// "DLL not found, needed by 3 programs".
std::string what_is_wrong(const DllProblem& problem, std::size_t programs) {
  std::string text;
  switch (problem.status) {
    case NeedStatus::kMissing:
      text = "DLL not found";
      break;
    case NeedStatus::kNotADll:
      text = "File is not a DLL";
      break;
    case NeedStatus::kUnreadable:
      text = "DLL cannot be read, File Error: " + std::to_string(problem.error);
      break;
    case NeedStatus::kInvalid:
      text = "DLL is damaged: " + std::string(problem.problem);
      break;
    case NeedStatus::kFound:
      break;
  }
  text += programs == 1 ? ", needed by 1 program"
                        : ", needed by " + std::to_string(programs) + " programs";
  return text;
}

}  // namespace

DllProblem& DllBlock::problem(std::string_view name, NeedStatus status) {
  // The key is the status word, a zero byte, then the name, so the same name under two statuses
  // gives two separate problems. byKey_ maps each key to its index in problems_.
  std::string key(dlls::status_word(status));
  key.append(1, '\0').append(name);
  auto at = byKey_.find(key);
  if (at == byKey_.end()) {
    at = byKey_.emplace(std::move(key), problems_.size()).first;
    problems_.push_back(DllProblem{std::string(name), status, err::kOk, {}, {}});
  }
  return problems_[at->second];
}

void DllBlock::add_program(std::string_view shownName, const dlls::ProgramDlls& program,
                           const std::vector<const dlls::Need*>& broken,
                           const dlls::Resolver& resolver) {
  // Every program counts here; a complete one adds nothing to the problem list.
  ++programs_;
  if (program.complete) {
    ++complete_;
    return;
  }
  // A program whose own list cannot be read is its own problem.
  if (program.listStatus != objinfo::DynamicStatus::kRead) {
    const bool unreadable = program.listStatus == objinfo::DynamicStatus::kUnreadable;
    DllProblem& own =
        problem(shownName, unreadable ? NeedStatus::kUnreadable : NeedStatus::kInvalid);
    own.error = program.error;
    // An unreadable list keeps only its file error. A damaged one keeps the reader's problem text,
    // or "no ELF header" when that text is empty.
    if (!unreadable) own.problem = program.problem.empty() ? "no ELF header" : program.problem;
    own.programs.emplace_back(shownName);
    return;
  }
  // A program whose needs lead to the same problem more than once is listed under it only once.
  std::unordered_set<const DllProblem*> counted;
  for (const dlls::Need* need : broken) {
    // With no file found, the need's own name is the key. Otherwise the key is the resolved file's
    // name without the local node, and that file's error and problem are stored on the entry.
    const bool missing = need->dll == dlls::kNoDll;
    const std::string_view name =
        missing ? std::string_view(need->name)
                : node_name::without_local_node(resolver.dll(need->dll).name, localNode_);
    DllProblem& entry = problem(name, need->status);
    if (!missing) {
      entry.error = resolver.dll(need->dll).error;
      entry.problem = resolver.dll(need->dll).problem;
    }
    if (counted.insert(&entry).second) entry.programs.emplace_back(shownName);
  }
}

void DllBlock::write(std::size_t filesRead) const {
  write_blank_line();
  write_counter(kProgramsLabel, programs_);
  write_counter(kCompleteLabel, complete_);
  write_counter(kFilesLabel, static_cast<long>(filesRead));
  std::vector<const DllProblem*> order;
  order.reserve(problems_.size());
  for (const DllProblem& problem : problems_) order.push_back(&problem);
  // The stable sort keeps first-seen order among problems that are needed by equally many
  // programs.
  std::stable_sort(order.begin(), order.end(), [](const DllProblem* a, const DllProblem* b) {
    return a->programs.size() > b->programs.size();
  });
  for (const DllProblem* problem : order) {
    write_blank_line();
    outline_put(0, shown_name(problem->name));
    write_outline();
    outline_put(0, kWarning);
    outline_append(what_is_wrong(*problem, problem->programs.size()));
    write_outline();
    for (const std::string& program : problem->programs) {
      outline_put(0, kProgramIndent);
      outline_append(program);
      write_outline();
    }
  }
}

}  // namespace corveld

namespace corveld {

namespace {

// The indent is two blanks per level, capped at 64 levels, so at most 128 blanks.
constexpr std::size_t kTreeIndentMost = 64;  // levels shown indented; deeper ones stay there

// Where a need led, as the tree shows it.
std::string need_line(const dlls::Need& need, const dlls::Resolver& resolver,
                      std::string_view localNode, bool shownBefore) {
  std::string line = shown_name(need.name) + " => ";
  if (need.dll == dlls::kNoDll) return line + "not found";
  const dlls::Dll& file = resolver.dll(need.dll);
  line += shown_name(node_name::without_local_node(file.name, localNode));
  switch (need.status) {
    case NeedStatus::kFound:
      break;
    case NeedStatus::kNotADll:
      return line + ": not a DLL";
    case NeedStatus::kUnreadable:
      return line + ": File Error: " + std::to_string(file.error);
    case NeedStatus::kInvalid:
      return line + ": damaged: " + std::string(file.problem);
    case NeedStatus::kMissing:
      break;
  }
  // "(above)" is added only for a found DLL whose needs were already expanded earlier in the tree.
  return shownBefore ? line + " (above)" : line;
}

}  // namespace

void write_dll_tree(std::string_view shownName, const dlls::ProgramDlls* program,
                    const dlls::Resolver& resolver, std::string_view localNode) {
  write_blank_line();
  outline_put(0, "DLL tree of ");
  outline_append(shown_name(shownName));
  if (program == nullptr) {
    outline_append(": no native program of that name was read");
    write_outline();
    return;
  }
  write_outline();
  // expanded is indexed by DLL number. Each found DLL's needs are pushed only once, so a cycle of
  // DLLs ends and shared DLLs are not repeated.
  std::vector<bool> expanded(resolver.dlls().size(), false);
  struct Level {
    const std::vector<dlls::Need>* needs;
    std::size_t next;
  };
  std::vector<Level> levels{{&program->needs, 0}};
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next == level.needs->size()) {
      levels.pop_back();
      continue;
    }
    const dlls::Need& need = (*level.needs)[level.next++];
    const bool found = need.status == NeedStatus::kFound;
    const bool before = found && expanded[need.dll];
    // levels.size() is 1 for the program's direct needs, which are therefore indented two blanks;
    // their needs get four.
    outline_put(0, std::string(2 * std::min(levels.size(), kTreeIndentMost), ' '));
    outline_append(need_line(need, resolver, localNode, before));
    write_outline();
    if (found && !before) {
      expanded[need.dll] = true;
      levels.push_back({&resolver.dll(need.dll).needs, 0});
    }
  }
}

}  // namespace corveld
