// The DLLs native programs need, found the way the platform's run-time loader
// finds them when a process starts.
//
// A need whose name holds "/" is a path and is looked for there alone; a bare
// name is looked for in each directory of the needing object's own search list
// (DT_RUNPATH, else DT_RPATH), then in the default list, and the first
// directory that holds the name wins, whatever it holds. The directories are
// paths of the platform's Unix view, whose root is the system image: /G/vol/sub
// is a Guardian subvolume (where a bare name is a file ID, in any case), any
// other directory lies in the OSS tree under the image (names match byte for
// byte). A relative directory or path is taken from the root.
//
// A DLL found is read in turn and its needs are resolved with its own search
// list, so that the whole graph of a program is known when resolve_program
// returns. Each distinct file is opened and read once per resolver, however
// many objects need it and whatever cycles the graph holds; the work is a
// list, never a recursion, so a chain of any depth costs no stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "guardian/guardian.h"
#include "objinfo/dynamic.h"

namespace corveld::dlls {

using guardian::INT;

// The last directories every bare name is looked for in; the last is
// $SYSTEM.ZDLL.
constexpr std::string_view kDefaultSearchList = "/lib:/usr/lib:/usr/local/lib:/G/system/zdll";

enum class NeedStatus {
  kFound,       // a DLL of the system's kind
  kMissing,     // no directory searched holds the name
  kNotADll,     // the file found under the name is not a DLL of this system
  kUnreadable,  // the file found could not be opened or read
  kInvalid,     // the file found is a DLL whose dynamic segment does not hold together
};

inline constexpr std::array kNeedStatuses = {NeedStatus::kFound, NeedStatus::kMissing,
                                             NeedStatus::kNotADll, NeedStatus::kUnreadable,
                                             NeedStatus::kInvalid};

// The word a machine report gives a status: found, missing, not_a_dll,
// unreadable, invalid.
std::string_view status_word(NeedStatus status);

using DllIndex = std::uint32_t;
constexpr DllIndex kNoDll = UINT32_MAX;

struct Need {
  std::string name;  // as the needing object stores it
  NeedStatus status = NeedStatus::kMissing;
  DllIndex dll = kNoDll;  // the file found under the name; kNoDll when missing
};

// A distinct file that some need led to.
struct Dll {
  // The fully qualified, upper-case Guardian name (with its node) for a file
  // under /G or /E/node/G, else the OSS path in plain form ("/usr/lib/libx.so").
  std::string name;
  bool guardianName = false;
  NeedStatus status = NeedStatus::kFound;  // never kMissing
  INT error = guardian::err::kOk;          // kUnreadable: the Guardian error
  std::string_view problem;                // kInvalid: why
  std::vector<Need> needs;                 // a DLL found: its own, in its order
  // The programs noted (note_program) that need it themselves, and that
  // reach it, themselves or through DLLs found.
  long programsDirect = 0;
  long programsReached = 0;
};

// What a program needs: its own list, resolved.
struct ProgramDlls {
  objinfo::DynamicStatus listStatus = objinfo::DynamicStatus::kRead;
  INT error = guardian::err::kOk;  // an unreadable program's Guardian error
  std::string_view problem;        // an invalid program's reason
  std::vector<Need> needs;
  // Every need, transitively, is found, and the program's own list was read.
  bool complete = true;
};

// What the system's DLLs are: ELF files of its class, and in Guardian
// subvolumes files of its native code (700 with 32 bits on TNS/R, 800 with
// 64 bits on TNS/E).
struct SystemKind {
  int elfClass = 64;
  INT fileCode = 800;
};

class Resolver {
 public:
  explicit Resolver(SystemKind kind) : kind_(kind) {}

  // Reads the program file by its Guardian name and resolves its needs.
  ProgramDlls resolve_program(std::string_view guardianName);
  // Resolves the needs of a list already read.
  ProgramDlls resolve_list(const objinfo::DynamicList& list);

  const std::vector<Dll>& dlls() const { return dlls_; }
  const Dll& dll(DllIndex index) const { return dlls_[index]; }
  // Whether the DLL is found and so is every DLL it needs, transitively.
  bool complete(DllIndex index);
  // Counts a program resolved with this resolver among the programs of
  // each DLL it needs and reaches, and gives the needs it reaches that are
  // not found: its own and those of the DLLs found on its way, each once.
  std::vector<const Need*> note_program(const ProgramDlls& program);
  // A program's DLLs resolved and noted at once (resolve_list, then
  // note_program): programs with the same list (search list and needs, as
  // many alike programs of a system have) share one resolution, kept for the
  // first kListsKept lists, so that their graph is walked once. The views
  // hold until the next call.
  struct Noted {
    const ProgramDlls* dlls;
    const std::vector<const Need*>* broken;
  };
  Noted resolve_and_note(const objinfo::DynamicList& list);

  // Adds up the programs that reach each DLL (Dll::programsReached) from
  // what note_program noted: before the counts are read.
  void settle_counts();

  // The files the resolver opened to read: one per distinct file found.
  std::size_t files_read() const { return filesRead_; }

  // A name that no directory held, with the search list it was looked for
  // with (empty for a path): the first kMissingKept of them, each once.
  struct MissingLookup {
    std::string name;
    std::string searchList;
  };
  static constexpr std::size_t kMissingKept = 1000;
  const std::vector<MissingLookup>& missing_lookups() const { return missing_; }

  // Whether a directory of the Unix view exists in the image (kept).
  bool directory_exists(const std::string& path) const;

  // The directories a bare name is looked for in by an object with this
  // search list, in order: its own (empty entries passed over, each in plain
  // form, each once) then the defaults.
  static std::vector<std::string> search_directories(std::string_view searchList);

 private:
  // Resolves one need of an object with the given search list.
  Need resolve_need(std::string_view name, std::string_view searchList);
  DllIndex look_in_directories(std::string_view name, std::string_view searchList);
  // The file under a path: known already, opened and read now, or kNoDll
  // when nothing is there.
  DllIndex file_at(const std::string& path);
  // What an open file is: a DLL's status, and its list when it is read.
  objinfo::DynamicList read_file(Dll& dll, INT fileNumber) const;
  DllIndex add(Dll dll, objinfo::DynamicList list);
  void classify(Dll& dll, const objinfo::DynamicList& list) const;
  // Reads and resolves every DLL found since the last call.
  void resolve_pending();
  std::vector<Need> resolve_needs(const objinfo::DynamicList& list);

  SystemKind kind_;
  std::vector<Dll> dlls_;
  std::unordered_map<std::string, DllIndex> byName_;
  std::vector<objinfo::DynamicList> pendingLists_;  // of the DLLs found, not yet resolved
  std::vector<DllIndex> pending_;
  // A bare name's outcome by the search list it was looked for with.
  std::unordered_map<std::string, DllIndex> looked_;
  mutable std::unordered_map<std::string, bool> directories_;  // a cache of the image
  std::vector<MissingLookup> missing_;
  // Completeness: -1 not yet known, 0 incomplete, 1 complete.
  std::vector<std::int8_t> complete_;
  std::size_t filesRead_ = 0;
  // The DLLs a walk has reached: marked with its number.
  std::vector<std::uint32_t> reachedBy_;
  std::uint32_t noted_ = 0;
  // What the DLLs of a set of needs reach, and how many programs had that
  // set since the counts were settled.
  struct Reach {
    std::vector<DllIndex> reached;
    std::vector<const Need*> broken;  // needs of the DLLs reached that are not found
    long programs = 0;
  };
  static constexpr std::size_t kReachesKept = 4096;
  static constexpr std::size_t kNotShared = SIZE_MAX;
  // Counts the program; the index of its reach, or kNotShared when it was
  // walked alone.
  std::size_t note_program_into(const ProgramDlls& program, std::vector<const Need*>& broken,
                                std::vector<DllIndex>& direct);
  struct SharedList {
    ProgramDlls dlls;
    std::vector<const Need*> broken;
    std::vector<DllIndex> direct;  // the distinct files its needs led to
    std::size_t reach = kNotShared;
  };
  static constexpr std::size_t kListsKept = 4096;
  std::vector<std::unique_ptr<SharedList>> sharedLists_;  // stable: the views point into them
  std::unordered_map<std::string, std::size_t> sharedIndex_;
  std::string listKey_;  // kept: no allocation per program
  ProgramDlls scratchDlls_;
  std::vector<const Need*> scratchBroken_;
  Reach walk_from(const std::string& directDlls);
  std::vector<Reach> reaches_;
  std::unordered_map<std::string, std::size_t> reachIndex_;  // by the needs' DLL indexes
};

}  // namespace corveld::dlls
