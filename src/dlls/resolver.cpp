/*
 * Resolves the libraries named in programs' dynamic lists into a graph of DLL files, each read at
 * most once and known by its Guardian name or plain OSS path. Name outcomes, directory checks and
 * files are remembered. A found DLL waits on a pending stack until resolve_pending resolves its
 * own needs, so after resolve_list every DLL reached has its needs filled. Programs with equal
 * needs share one walk and one resolution, whose program counts reach programsReached only when
 * settle_counts runs.
 */
#include "dlls/resolver.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "util/oss_path.h"

namespace corveld::dlls {

using namespace guardian;
using objinfo::DynamicList;
using objinfo::DynamicStatus;

namespace {

// The outcomes of bare names kept before they are forgotten and learnt anew,
// and the directories known to exist or not.
constexpr std::size_t kLookedKept = 65536;
constexpr std::size_t kDirectoriesKept = 4096;

// Errors of an open that say nothing is there under the path: no such
// file, volume or node; a directory; a name that cannot be a file there.
bool nothing_there(INT error) {
  return error == err::kNoSuchFile || error == err::kNoSuchVolume || error == err::kIsDirectory ||
         error == err::kInvalidName;
}

// Joins with one slash, added only when the directory lacks one at its end: "/lib" and "x" give
// "/lib/x", "/" and "x" give "/x".
std::string path_in(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.ends_with('/')) path.append(1, '/');
  return path.append(name);
}

// The key of a name's outcome: a path is the same whatever the list.
std::string looked_key(std::string_view name, std::string_view searchList) {
  std::string key;
  // A bare name is keyed under its search list, a path under none, so a path's outcome serves
  // every list; the NUL keeps list "a" with name "bc" apart from list "ab" with name "c".
  if (name.find('/') == std::string_view::npos) key.append(searchList);
  return key.append(1, '\0').append(name);
}

}  // namespace

std::string_view status_word(NeedStatus status) {
  switch (status) {
    case NeedStatus::kFound:
      return "found";
    case NeedStatus::kMissing:
      return "missing";
    case NeedStatus::kNotADll:
      return "not_a_dll";
    case NeedStatus::kUnreadable:
      return "unreadable";
    case NeedStatus::kInvalid:
      return "invalid";
  }
  return "invalid";
}

// The given list, then the default list, split at colons; empty entries are skipped and a
// directory seen before is not repeated, so "a::b" then a default of "b:c" yields a, b, c.
std::vector<std::string> Resolver::search_directories(std::string_view searchList) {
  std::vector<std::string> directories;
  std::unordered_set<std::string> seen;
  for (std::string_view list : {searchList, kDefaultSearchList}) {
    while (!list.empty()) {
      const std::size_t colon = list.find(':');
      const std::string_view entry = list.substr(0, colon);
      list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
      if (entry.empty()) continue;
      std::string directory = util::plain_oss_path(entry);
      if (seen.insert(directory).second) directories.push_back(std::move(directory));
    }
  }
  return directories;
}

ProgramDlls Resolver::resolve_program(std::string_view guardianName) {
  return resolve_list(objinfo::read_dynamic_list(guardianName));
}

ProgramDlls Resolver::resolve_list(const DynamicList& list) {
  ProgramDlls program;
  program.listStatus = list.status;
  program.error = list.error;
  program.problem = list.problem;
  program.needs = resolve_needs(list);
  // Run before completeness is asked, so DLLs found in this call have their own needs resolved.
  resolve_pending();
  // An unread list is never complete; a read one with no needs always is.
  program.complete =
      list.status == DynamicStatus::kRead &&
      std::all_of(program.needs.begin(), program.needs.end(), [this](const Need& need) {
        return need.status == NeedStatus::kFound && complete(need.dll);
      });
  return program;
}

std::vector<Need> Resolver::resolve_needs(const DynamicList& list) {
  std::vector<Need> needs;
  needs.reserve(list.needs.size());
  for (const std::string& name : list.needs) needs.push_back(resolve_need(name, list.searchList));
  return needs;
}

Need Resolver::resolve_need(std::string_view name, std::string_view searchList) {
  std::string key = looked_key(name, searchList);
  DllIndex hit = kNoDll;
  if (auto known = looked_.find(key); known != looked_.end()) {
    hit = known->second;
  } else {
    hit = name.find('/') != std::string_view::npos ? file_at(std::string(name))
                                                   : look_in_directories(name, searchList);
    // Emptied whole when full; names are then looked up again, but byName_ keeps files from being
    // read twice.
    if (looked_.size() >= kLookedKept) looked_.clear();
    // Misses are recorded only when a name is first looked up, up to kMissingKept, with no search
    // list for a path.
    if (hit == kNoDll && missing_.size() < kMissingKept) {
      const bool path = name.find('/') != std::string_view::npos;
      missing_.push_back({std::string(name), path ? std::string() : std::string(searchList)});
    }
    looked_.emplace(std::move(key), hit);
  }
  Need need{std::string(name), NeedStatus::kMissing, hit};
  // The file's own status, so a need may point at a file that is not a DLL or is unreadable.
  if (hit != kNoDll) need.status = dlls_[hit].status;
  return need;
}

DllIndex Resolver::look_in_directories(std::string_view name, std::string_view searchList) {
  for (const std::string& directory : search_directories(searchList)) {
    if (!directory_exists(directory)) continue;
    // The first entry file_at returns wins, even an unreadable one or one that is not a DLL; only
    // absence moves on.
    if (DllIndex hit = file_at(path_in(directory, name)); hit != kNoDll) return hit;
  }
  return kNoDll;
}

bool Resolver::directory_exists(const std::string& path) const {
  if (auto known = directories_.find(path); known != directories_.end()) return known->second;
  INT fileNumber = -1;
  // Only an open refused as a directory counts as existing; any file number opened is closed.
  const INT error = FILE_OPEN_(path, fileNumber, kAccessReadOnly, kOpenByPath);
  if (fileNumber != -1) FILE_CLOSE_(fileNumber);
  // The volumes of /G answer as a directory without being looked at.
  const bool exists = error == err::kIsDirectory;
  if (directories_.size() >= kDirectoriesKept) directories_.clear();
  directories_.emplace(path, exists);
  return exists;
}

DllIndex Resolver::file_at(const std::string& path) {
  std::array<char, kMaxNameSize> guardianName{};
  INT length = 0;
  Dll dll;
  // An entry is named by its Guardian name when the path converts, else by its plain OSS path;
  // byName_ is checked before opening.
  dll.guardianName = PATHNAME_TO_FILENAME_(path, guardianName, length) == err::kOk;
  dll.name =
      dll.guardianName ? std::string(text_in(guardianName, length)) : util::plain_oss_path(path);
  if (auto known = byName_.find(dll.name); known != byName_.end()) return known->second;
  INT fileNumber = -1;
  const INT error = FILE_OPEN_(path, fileNumber, kAccessReadOnly, kOpenByPath);
  if (error != err::kOk) {
    if (fileNumber != -1) FILE_CLOSE_(fileNumber);
    // Absence is not recorded; any other error leaves an unreadable entry with its error, so the
    // file is not opened again.
    if (nothing_there(error)) return kNoDll;
    dll.status = NeedStatus::kUnreadable;
    dll.error = error;
    return add(std::move(dll), DynamicList{});
  }
  ++filesRead_;
  DynamicList list = read_file(dll, fileNumber);
  FILE_CLOSE_(fileNumber);
  return add(std::move(dll), std::move(list));
}

DynamicList Resolver::read_file(Dll& dll, INT fileNumber) const {
  TypeInfo info{};
  // A file with a Guardian name must report the expected file code before its contents are read;
  // an OSS file skips this check.
  if (dll.guardianName && (FILE_GETINFO_(fileNumber, nullptr, &info) != err::kOk ||
                           info[kInfoFileCode] != kind_.fileCode)) {
    dll.status = NeedStatus::kNotADll;
    return {};
  }
  DynamicList list = objinfo::read_dynamic_list(fileNumber);
  classify(dll, list);
  return list;
}

DllIndex Resolver::add(Dll dll, DynamicList list) {
  // The index is the entry's place in dlls_; complete_ grows with it, starting undecided at -1.
  const auto index = static_cast<DllIndex>(dlls_.size());
  // Only found DLLs wait to have their needs resolved; pending_ and pendingLists_ grow and shrink
  // together.
  if (dll.status == NeedStatus::kFound) {
    pending_.push_back(index);
    pendingLists_.push_back(std::move(list));
  }
  byName_.emplace(dll.name, index);
  dlls_.push_back(std::move(dll));
  complete_.push_back(-1);
  return index;
}

void Resolver::classify(Dll& dll, const DynamicList& list) const {
  // Order matters: unreadable wins, then anything not an ELF shared object of the expected class
  // is not a DLL, and only then is a damaged list invalid.
  if (list.status == DynamicStatus::kUnreadable) {
    dll.status = NeedStatus::kUnreadable;
    dll.error = list.error;
  } else if (list.status == DynamicStatus::kNotElf || list.elfClass != kind_.elfClass ||
             list.elfType != objinfo::kElfTypeShared) {
    dll.status = NeedStatus::kNotADll;
  } else if (list.status == DynamicStatus::kInvalid) {
    dll.status = NeedStatus::kInvalid;
    dll.problem = list.problem;
  } else {
    dll.status = NeedStatus::kFound;
  }
}

void Resolver::resolve_pending() {
  while (!pending_.empty()) {
    const DllIndex index = pending_.back();
    // Taken out and popped first: resolve_needs can push new DLLs onto both stacks and grow dlls_,
    // so the needs are stored by index afterwards.
    const DynamicList list = std::move(pendingLists_.back());
    pending_.pop_back();
    pendingLists_.pop_back();
    std::vector<Need> needs = resolve_needs(list);  // may add DLLs
    dlls_[index].needs = std::move(needs);
  }
}

// What the DLLs a program needs reach: programs with the same needs share
// it, so that a run of many alike programs walks their graph once. Kept for
// the first kReachesKept sets of needs; beyond, each program walks its own.
Resolver::Reach Resolver::walk_from(const std::string& directDlls) {
  // A fresh stamp marks this walk's visits in reachedBy_ without clearing it; reachedBy_ must
  // already cover every DLL, as note_program_into ensures.
  ++noted_;
  Reach reach;
  std::vector<DllIndex> toVisit;
  for (std::size_t at = 0; at < directDlls.size(); at += sizeof(DllIndex)) {
    DllIndex dll = 0;
    std::memcpy(&dll, directDlls.data() + at, sizeof dll);
    if (reachedBy_[dll] == noted_) continue;
    reachedBy_[dll] = noted_;
    toVisit.push_back(dll);
  }
  while (!toVisit.empty()) {
    const DllIndex dll = toVisit.back();
    toVisit.pop_back();
    reach.reached.push_back(dll);
    for (const Need& need : dlls_[dll].needs) {
      if (need.status != NeedStatus::kFound) reach.broken.push_back(&need);
      if (need.dll == kNoDll || reachedBy_[need.dll] == noted_) continue;
      reachedBy_[need.dll] = noted_;
      toVisit.push_back(need.dll);
    }
  }
  return reach;
}

std::vector<const Need*> Resolver::note_program(const ProgramDlls& program) {
  std::vector<const Need*> broken;
  std::vector<DllIndex> direct;
  note_program_into(program, broken, direct);
  return broken;
}

std::size_t Resolver::note_program_into(const ProgramDlls& program,
                                        std::vector<const Need*>& broken,
                                        std::vector<DllIndex>& direct) {
  reachedBy_.resize(dlls_.size(), 0);
  // The stamp lets a DLL named twice by one program count once in programsDirect.
  ++noted_;
  std::string directDlls;  // the indexes of the files its needs led to, as bytes
  for (const Need& need : program.needs) {
    if (need.status != NeedStatus::kFound) broken.push_back(&need);
    if (need.dll == kNoDll) continue;
    if (reachedBy_[need.dll] != noted_) {
      ++dlls_[need.dll].programsDirect;
      direct.push_back(need.dll);
    }
    reachedBy_[need.dll] = noted_;
    // Each need is appended, repeats included, so the key follows the needs' order and count.
    directDlls.append(reinterpret_cast<const char*>(&need.dll), sizeof need.dll);
  }
  std::size_t index = kNotShared;
  if (auto known = reachIndex_.find(directDlls); known != reachIndex_.end()) {
    index = known->second;
  } else if (reaches_.size() < kReachesKept) {
    index = reaches_.size();
    reachIndex_.emplace(directDlls, index);
    reaches_.push_back(walk_from(directDlls));
  }
  // Unkept: walked for this program alone and counted into programsReached at once.
  if (index == kNotShared) {
    const Reach alone = walk_from(directDlls);
    for (const DllIndex dll : alone.reached) ++dlls_[dll].programsReached;
    broken.insert(broken.end(), alone.broken.begin(), alone.broken.end());
    return index;
  }
  // Kept walks add the program to programsReached later, in settle_counts.
  ++reaches_[index].programs;
  broken.insert(broken.end(), reaches_[index].broken.begin(), reaches_[index].broken.end());
  return index;
}

Resolver::Noted Resolver::resolve_and_note(const DynamicList& list) {
  if (list.status == DynamicStatus::kRead) {
    // The key is the search list followed by each need after a NUL, in a member buffer reused
    // between calls.
    listKey_.assign(list.searchList);
    for (const std::string& need : list.needs) listKey_.append(1, '\0').append(need);
    if (auto known = sharedIndex_.find(listKey_); known != sharedIndex_.end()) {
      // An equal list reuses the earlier resolution and repeats note_program_into's counts.
      SharedList& shared = *sharedLists_[known->second];
      for (const DllIndex dll : shared.direct) ++dlls_[dll].programsDirect;
      ++reaches_[shared.reach].programs;
      return {&shared.dlls, &shared.broken};
    }
    if (sharedLists_.size() < kListsKept) {
      // Held through unique_ptr so that the pointers returned stay put as sharedLists_ grows.
      auto shared = std::make_unique<SharedList>();
      shared->dlls = resolve_list(list);
      shared->reach = note_program_into(shared->dlls, shared->broken, shared->direct);
      if (shared->reach != kNotShared) {
        sharedIndex_.emplace(listKey_, sharedLists_.size());
        sharedLists_.push_back(std::move(shared));
        return {&sharedLists_.back()->dlls, &sharedLists_.back()->broken};
      }
      // Walked alone: its counts are taken. A vector moved keeps its
      // elements where they are, so the views into its needs hold.
      scratchDlls_ = std::move(shared->dlls);
      scratchBroken_ = std::move(shared->broken);
      return {&scratchDlls_, &scratchBroken_};
    }
  }
  // Otherwise resolved each time into scratch members, so what is returned holds only until the
  // next call.
  scratchDlls_ = resolve_list(list);
  scratchBroken_ = note_program(scratchDlls_);
  return {&scratchDlls_, &scratchBroken_};
}

void Resolver::settle_counts() {
  // Added, then zeroed, so a second call adds nothing twice.
  for (Reach& reach : reaches_) {
    for (const DllIndex dll : reach.reached) dlls_[dll].programsReached += reach.programs;
    reach.programs = 0;
  }
}

// Tarjan's strongly connected components, with a stack of its own: the DLLs
// of one component reach each other, so they are complete together, when
// each is found, needs only DLLs found, and every other component it reaches
// is complete. Every DLL visited is decided before the call returns, so a
// later call visits only DLLs added since.
bool Resolver::complete(DllIndex start) {
  // Decided DLLs answer at once; complete_ holds -1 for undecided, 0 or 1.
  if (complete_[start] >= 0) return complete_[start] == 1;
  std::vector<std::uint32_t> visitOrder(dlls_.size(), 0);
  std::vector<std::uint32_t> low(dlls_.size(), 0);
  std::vector<bool> onStack(dlls_.size(), false);
  std::vector<bool> broken(dlls_.size(), false);
  std::vector<DllIndex> component;
  struct Frame {
    DllIndex dll;
    std::size_t next;
  };
  std::vector<Frame> frames;
  std::uint32_t counter = 0;
  auto enter = [&](DllIndex dll) {
    visitOrder[dll] = low[dll] = ++counter;
    onStack[dll] = true;
    broken[dll] = dlls_[dll].status != NeedStatus::kFound;
    component.push_back(dll);
    frames.push_back({dll, 0});
  };
  enter(start);
  while (!frames.empty()) {
    Frame& frame = frames.back();
    const DllIndex dll = frame.dll;
    if (frame.next < dlls_[dll].needs.size()) {
      const Need& need = dlls_[dll].needs[frame.next++];
      if (need.status != NeedStatus::kFound) {
        broken[dll] = true;
      } else if (complete_[need.dll] >= 0) {
        broken[dll] = broken[dll] || complete_[need.dll] == 0;
      } else if (visitOrder[need.dll] == 0) {
        enter(need.dll);
      } else if (onStack[need.dll]) {
        low[dll] = std::min(low[dll], visitOrder[need.dll]);
      }
      continue;
    }
    frames.pop_back();
    // This DLL roots a component of itself and all above it on component; members share one
    // result, so A and B needing each other, with B needing a missing C, both get 0.
    if (low[dll] == visitOrder[dll]) {
      const auto first = std::find(component.rbegin(), component.rend(), dll).base() - 1;
      const bool whole =
          std::none_of(first, component.end(), [&](DllIndex d) { return broken[d]; });
      for (auto member = first; member != component.end(); ++member) {
        complete_[*member] = whole ? 1 : 0;
        onStack[*member] = false;
      }
      component.erase(first, component.end());
    }
    if (frames.empty()) break;
    const DllIndex parent = frames.back().dll;
    // A decided child passes its result up; an undecided one is in the parent's component, so the
    // low links merge.
    if (complete_[dll] >= 0) {
      broken[parent] = broken[parent] || complete_[dll] == 0;
    } else {
      low[parent] = std::min(low[parent], low[dll]);
    }
  }
  return complete_[start] == 1;
}

}  // namespace corveld::dlls
