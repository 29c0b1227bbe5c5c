// The bindings as a Graphviz graph, of the programs the report lists (LIB
// and SHOWMISSING apply as they do to the text): a cluster per library,
// problems on top, holding a node for the library and one for each
// subvolume whose programs bind it, with their number; the programs that
// could not be read, and (unfiltered) those without a library, as groups of
// their own. A graph too large to read this way is drawn as a summary: a
// node per volume, each problem library a node of its own, the present
// libraries one node. Node ids are made up (g3, g3s12); every name goes
// into a label, escaped.
#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_table.h"
#include "formats/report_writer.h"
#include "formats/utc_time.h"

namespace corveld {

namespace {

// Above this many nodes a detailed graph is no longer a picture a person
// reads (and dot lays it out in minutes): the summary is drawn instead.
constexpr std::size_t kMostDetailedNodes = 400;
// The summary's library nodes stand in columns of this many.
constexpr std::size_t kColumnHeight = 12;

enum class GroupKind { kMissing, kRemote, kUnreadable, kNoLibrary, kPresent };
constexpr std::size_t kGroupKinds = 5;

struct StatusLook {
  std::string_view word;    // in labels and classes
  std::string_view symbol;  // beside the word, for those who cannot tell the colours
  std::string_view colour;  // the border
  std::string_view fill;
};

StatusLook look_of(GroupKind kind) {
  switch (kind) {
    case GroupKind::kMissing:
      return {"missing", "✗", "#b00020", "#fde7ea"};
    case GroupKind::kRemote:
      return {"remote", "⇄", "#8a5a00", "#fdf1dc"};
    case GroupKind::kUnreadable:
      return {"unreadable", "!", "#6a1b9a", "#f3e5f5"};
    case GroupKind::kNoLibrary:
      return {"no library", "–", "#546e7a", "#eceff1"};
    case GroupKind::kPresent:
      break;
  }
  return {"present", "✓", "#1b6e20", "#e6f4e6"};
}

// A volume of the summary: its programs may bind anything.
constexpr StatusLook kVolumeLook = {"all", "", "#37474f", "white"};

GroupKind kind_of(ProgramStatus status) {
  switch (status) {
    case ProgramStatus::kMissing:
      return GroupKind::kMissing;
    case ProgramStatus::kRemote:
      return GroupKind::kRemote;
    case ProgramStatus::kError:
    case ProgramStatus::kWrongCode:
      return GroupKind::kUnreadable;
    case ProgramStatus::kNoLibrary:
      return GroupKind::kNoLibrary;
    default:
      return GroupKind::kPresent;
  }
}

// Appends text as the inside of a quoted DOT string. A backslash is doubled
// (\N, \G and \L would name the node, graph or justify the line), a quote
// escaped, & written as an entity (Graphviz reads &name; in labels), a
// control byte as ?, and each byte from 0x80 as the character of that
// number in UTF-8, as the JSON formats give it.
void append_dot_text(std::string& out, std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '&') {
      out += "&amp;";
    } else if (byte < 0x20 || byte == 0x7f) {
      out += '?';
    } else if (byte >= 0x80) {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    } else {
      out += c;
    }
  }
}

std::string programs_text(long programs) {
  return std::to_string(programs) + (programs == 1 ? " program" : " programs");
}

// The part of a shown name before its last dot: the subvolume of a program,
// the volume of a subvolume.
std::string_view parent_of(std::string_view name) {
  return name.substr(0, name.rfind('.'));
}

// What the graph draws: a library with the programs that bind it, or the
// programs that could not be read or have no library; the programs counted
// by subvolume.
struct Group {
  GroupKind kind = GroupKind::kPresent;
  const LibraryEntry* library = nullptr;  // for a library's group
  long programs = 0;
  std::map<std::string_view, long> subvolumes;
};

// The groups from the top of the picture down: missing, remote, unreadable,
// without a library, present; libraries in the order the report lists them.
std::vector<Group> groups_of(const ScanResult& result) {
  const std::vector<const LibraryEntry*> listed = result.listed_libraries();
  std::vector<std::ptrdiff_t> groupOfLibrary(result.libraries.size(), -1);
  std::vector<Group> groups;
  for (const LibraryEntry* library : listed) {
    groupOfLibrary[static_cast<std::size_t>(library - result.libraries.data())] =
        static_cast<std::ptrdiff_t>(groups.size());
    Group group;
    group.kind = kind_of(library->status);
    group.library = library;
    groups.push_back(std::move(group));
  }
  Group unreadable;
  unreadable.kind = GroupKind::kUnreadable;
  Group noLibrary;
  noLibrary.kind = GroupKind::kNoLibrary;
  // Programs without a library are shown only when nothing filters the
  // report: LIB and SHOWMISSING leave them out of it.
  const bool unfiltered = result.run.libTemplate.empty() && !result.run.showMissing;
  for (std::size_t i = 0; i < result.kept.size(); ++i) {
    const ProgramView program = result.kept_program(i);
    const std::int32_t library = result.kept.library_of(i);
    Group* group = nullptr;
    if (library >= 0 && program.listed) {
      const std::ptrdiff_t at = groupOfLibrary[static_cast<std::size_t>(library)];
      if (at >= 0) group = &groups[static_cast<std::size_t>(at)];
    } else if (kind_of(program.status) == GroupKind::kUnreadable && program.listed) {
      group = &unreadable;
    } else if (program.status == ProgramStatus::kNoLibrary && unfiltered) {
      group = &noLibrary;
    }
    if (group == nullptr) continue;
    ++group->programs;
    ++group->subvolumes[parent_of(program.shownName)];
  }
  if (unreadable.programs > 0) groups.push_back(std::move(unreadable));
  if (noLibrary.programs > 0) groups.push_back(std::move(noLibrary));
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.kind < b.kind; });
  return groups;
}

std::size_t detailed_nodes(const std::vector<Group>& groups) {
  std::size_t nodes = 0;
  for (const Group& group : groups) nodes += 1 + group.subvolumes.size();
  return nodes;
}

class DotWriter final : public ReportWriter {
 public:
  using ReportWriter::ReportWriter;

  bool needs_programs() const override { return true; }

  void end(const ScanResult& result) override {
    const std::vector<Group> groups = groups_of(result);
    sink_.write_line("digraph corveld {");
    write_title(result);
    sink_.write_line("  node [shape=box, style=\"rounded,filled\", fontname=\"Helvetica\"];");
    const GraphDetail detail = result.run.options.graphDetail;
    if (detail == GraphDetail::kFull ||
        (detail == GraphDetail::kAuto && detailed_nodes(groups) <= kMostDetailedNodes)) {
      write_detailed(groups);
    } else {
      write_summary(groups);
    }
    sink_.write_line("}");
  }

 private:
  // Where and when: the node, the templates as the report's header gives
  // them, SHOWMISSING, and the document's time.
  void write_title(const ScanResult& result) {
    line_ = "  graph [rankdir=LR, compound=true, fontname=\"Helvetica\", labelloc=t, label=\"";
    append_dot_text(line_, result.system.node);
    line_ += ": ";
    append_dot_text(line_, result.run.fileTemplate);
    if (!result.run.libTemplate.empty()) {
      line_ += ", LIB ";
      append_dot_text(line_, result.run.libTemplate);
    }
    if (result.run.showMissing) line_ += ", SHOWMISSING";
    line_ += "\\n";
    line_ += utc_time_text(result.run.documentTime);
    line_ += "\"];";
    sink_.write_line(line_);
  }

  // dot stacks the clusters of a left-to-right graph from the bottom up in
  // the order they are given, so the group meant for the top comes last.
  void write_detailed(const std::vector<Group>& groups) {
    for (std::size_t g = groups.size(); g-- > 0;) write_group(g, groups[g]);
  }

  void write_group(std::size_t index, const Group& group) {
    const StatusLook look = look_of(group.kind);
    const std::string id = "g" + std::to_string(index);
    const std::string_view kind = group.library != nullptr ? "library" : "programs";
    open_cluster(id, look, kind);
    write_node(id, look, kind, group_name(group), programs_text(group.programs));
    std::size_t n = 0;
    for (const auto& [subvolume, programs] : group.subvolumes) {
      const std::string node = id + "s" + std::to_string(n++);
      write_node(node, look, "subvolume", subvolume, programs_text(programs));
      write_edge(node, id, look);
    }
    sink_.write_line("  }");
  }

  // A node per volume on the left; each problem library a node, in a
  // cluster per kind, in columns; the present libraries one node.
  void write_summary(const std::vector<Group>& groups) {
    std::map<std::string_view, std::map<std::size_t, long>> volumes;  // volume -> group -> programs
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (const auto& [subvolume, programs] : groups[g].subvolumes) {
        volumes[parent_of(subvolume)][g] += programs;
      }
    }
    std::size_t v = 0;
    for (const auto& [volume, byGroup] : volumes) {
      long programs = 0;
      for (const auto& [group, count] : byGroup) programs += count;
      write_node("v" + std::to_string(v++), kVolumeLook, "volume", volume, programs_text(programs));
    }
    // Each kind's cluster, the top one last, and the node its edges end at.
    std::array<std::string, kGroupKinds> entry;
    for (auto kind = static_cast<int>(GroupKind::kPresent); kind >= 0; --kind) {
      entry[static_cast<std::size_t>(kind)] =
          write_summary_cluster(static_cast<GroupKind>(kind), groups);
    }
    // One edge from a volume to each kind of group its programs are in,
    // ending at the kind's cluster: an edge to each library would cross
    // every other.
    v = 0;
    for (const auto& [volume, byGroup] : volumes) {
      const std::string from = "v" + std::to_string(v++);
      std::map<GroupKind, std::string_view> edges;
      for (const auto& [group, count] : byGroup) {
        edges.emplace(groups[group].kind, entry[static_cast<std::size_t>(groups[group].kind)]);
      }
      for (const auto& [kind, to] : edges) {
        write_edge(from, to, look_of(kind), "cluster_k" + std::to_string(static_cast<int>(kind)));
      }
    }
  }

  // The cluster of one kind of group; the id of the node in the middle of
  // its first column, or nothing without such groups.
  std::string write_summary_cluster(GroupKind kind, const std::vector<Group>& groups) {
    const StatusLook look = look_of(kind);
    std::vector<std::size_t> members;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups[g].kind == kind) members.push_back(g);
    }
    if (members.empty()) return {};
    const std::string id = "k" + std::to_string(static_cast<int>(kind));
    open_cluster(id, look, "kind");
    std::string entryNode = id + "n" + std::to_string(std::min(members.size(), kColumnHeight) / 2);
    if (kind == GroupKind::kPresent) {
      long programs = 0;
      for (const std::size_t g : members) programs += groups[g].programs;
      entryNode = id + "n0";
      write_node(entryNode, look, "library",
                 std::to_string(members.size()) +
                     (members.size() == 1 ? " library present" : " libraries present"),
                 programs_text(programs));
    } else {
      for (std::size_t m = 0; m < members.size(); ++m) {
        const Group& group = groups[members[m]];
        write_node(id + "n" + std::to_string(m), look,
                   group.library != nullptr ? "library" : "programs", group_name(group),
                   programs_text(group.programs) + " in " +
                       std::to_string(group.subvolumes.size()) +
                       (group.subvolumes.size() == 1 ? " subvolume" : " subvolumes"));
      }
      // Columns: each node one rank left of the node a column further on,
      // so that many libraries make a block instead of one long column.
      for (std::size_t m = 0; m + kColumnHeight < members.size(); ++m) {
        line_ = "    ";
        line_ += id;
        line_ += 'n';
        line_ += std::to_string(m);
        line_ += " -> ";
        line_ += id;
        line_ += 'n';
        line_ += std::to_string(m + kColumnHeight);
        line_ += " [style=invis];";
        sink_.write_line(line_);
      }
    }
    sink_.write_line("  }");
    return entryNode;
  }

  static std::string group_name(const Group& group) {
    if (group.library != nullptr) return group.library->name;
    return group.kind == GroupKind::kUnreadable ? "could not be read" : "no library";
  }

  // A cluster's first lines: its class, colours and the status as its label.
  void open_cluster(std::string_view id, const StatusLook& look, std::string_view kind) {
    line_ = "  subgraph cluster_";
    line_ += id;
    line_ += " {";
    sink_.write_line(line_);
    line_ = "    graph [";
    append_look(look, kind);
    line_ += ", label=\"";
    line_ += look.symbol;
    line_ += ' ';
    line_ += look.word;
    line_ += "\"];";
    sink_.write_line(line_);
  }

  // class="KIND STATUS" and the colours of the status.
  void append_look(const StatusLook& look, std::string_view kind) {
    line_ += "class=\"";
    line_ += kind;
    line_ += ' ';
    line_ += look.word;
    line_ += "\", color=\"";
    line_ += look.colour;
    line_ += '"';
  }

  // An edge; with a cluster, one that ends at the cluster's border.
  void write_edge(std::string_view from, std::string_view to, const StatusLook& look,
                  std::string_view cluster = {}) {
    line_ = "    ";
    line_ += from;
    line_ += " -> ";
    line_ += to;
    line_ += " [color=\"";
    line_ += look.colour;
    line_ += '"';
    if (!cluster.empty()) {
      line_ += ", constraint=false, lhead=";
      line_ += cluster;
    }
    line_ += "];";
    sink_.write_line(line_);
  }

  // A node with its name and number of programs: a group's node filled in
  // its colour, the others white.
  void write_node(std::string_view id, const StatusLook& look, std::string_view kind,
                  std::string_view name, std::string_view count) {
    const bool group = kind == "library" || kind == "programs";
    line_ = "    ";
    line_ += id;
    line_ += " [";
    append_look(look, kind);
    line_ += group ? ", penwidth=2, fillcolor=\"" : ", fillcolor=\"";
    line_ += group ? look.fill : "white";
    line_ += "\", label=\"";
    append_dot_text(line_, name);
    line_ += "\\n";
    line_ += count;
    line_ += "\"];";
    sink_.write_line(line_);
  }
};

}  // namespace

std::unique_ptr<ReportWriter> make_dot_writer(LineSink& sink, const FormatChoice& /*choice*/) {
  return std::make_unique<DotWriter>(sink);
}

}  // namespace corveld
