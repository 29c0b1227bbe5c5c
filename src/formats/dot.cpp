// The bindings as a Graphviz graph: a cluster per library, problems first,
// holding a node for the library and one for each subvolume whose programs
// bind it, with their number. Node ids are made up (l3, l3s12); every name
// goes into a label, escaped.
#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "formats/format_table.h"
#include "formats/report_writer.h"

namespace corveld {

namespace {

struct StatusLook {
  std::string_view word;    // in labels and classes
  std::string_view symbol;  // beside the word, for those who cannot tell the colours
  std::string_view colour;  // the border
  std::string_view fill;
};

StatusLook look_of(ProgramStatus status) {
  if (status == ProgramStatus::kMissing) return {"missing", "✗", "#b00020", "#fde7ea"};
  if (status == ProgramStatus::kRemote) return {"remote", "⇄", "#8a5a00", "#fdf1dc"};
  return {"present", "✓", "#1b6e20", "#e6f4e6"};
}

int problem_rank(ProgramStatus status) {
  if (status == ProgramStatus::kMissing) return 0;
  if (status == ProgramStatus::kRemote) return 1;
  return 2;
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

class DotWriter final : public ReportWriter {
 public:
  using ReportWriter::ReportWriter;

  bool needs_programs() const override { return true; }

  void end(const ScanResult& result) override {
    const std::vector<std::map<std::string_view, long>> users = subvolumes_by_library(result);
    sink_.write_line("digraph corveld {");
    line_ = "  graph [rankdir=LR, fontname=\"Helvetica\", labelloc=t, label=\"";
    append_dot_text(line_, result.run.parameterText);
    line_ += "\"];";
    sink_.write_line(line_);
    sink_.write_line("  node [shape=box, style=\"rounded,filled\", fontname=\"Helvetica\"];");
    for (const std::size_t index : problems_first(result)) {
      write_library(index, result.libraries[index], users[index]);
    }
    sink_.write_line("}");
  }

 private:
  // For each library, the subvolumes of its programs and how many bind it.
  static std::vector<std::map<std::string_view, long>> subvolumes_by_library(
      const ScanResult& result) {
    std::vector<std::map<std::string_view, long>> users(result.libraries.size());
    for (std::size_t i = 0; i < result.kept.size(); ++i) {
      const std::int32_t library = result.kept.library_of(i);
      if (library < 0) continue;
      const std::string_view name = result.kept.at(i, result.libraries).shownName;
      ++users[static_cast<std::size_t>(library)][name.substr(0, name.rfind('.'))];
    }
    return users;
  }

  static std::vector<std::size_t> problems_first(const ScanResult& result) {
    std::vector<std::size_t> order(result.libraries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return problem_rank(result.libraries[a].status) < problem_rank(result.libraries[b].status);
    });
    return order;
  }

  void write_library(std::size_t index, const LibraryEntry& library,
                     const std::map<std::string_view, long>& users) {
    const StatusLook look = look_of(library.status);
    const std::string id = "l" + std::to_string(index);
    sink_.write_line("  subgraph cluster_" + id + " {");
    line_ = "    graph [";
    append_look(look, "library");
    line_ += ", label=\"";
    line_ += look.symbol;
    line_ += ' ';
    line_ += look.word;
    line_ += "\"];";
    sink_.write_line(line_);
    write_node(id, look, "library", library.name, library.programs);
    std::size_t n = 0;
    for (const auto& [subvolume, programs] : users) {
      const std::string node = id + "s" + std::to_string(n++);
      write_node(node, look, "subvolume", subvolume, programs);
      line_ = "    ";
      line_ += node;
      line_ += " -> ";
      line_ += id;
      line_ += " [color=\"";
      line_ += look.colour;
      line_ += "\"];";
      sink_.write_line(line_);
    }
    sink_.write_line("  }");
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

  // A library (filled) or subvolume (white) node, with its name and number
  // of programs.
  void write_node(std::string_view id, const StatusLook& look, std::string_view kind,
                  std::string_view name, long programs) {
    line_ = "    ";
    line_ += id;
    line_ += " [";
    append_look(look, kind);
    line_ += kind == "library" ? ", penwidth=2, fillcolor=\"" : ", fillcolor=\"";
    line_ += kind == "library" ? look.fill : "white";
    line_ += "\", label=\"";
    append_dot_text(line_, name);
    line_ += "\\n";
    line_ += std::to_string(programs);
    line_ += programs == 1 ? " program\"];" : " programs\"];";
    sink_.write_line(line_);
  }
};

}  // namespace

std::unique_ptr<ReportWriter> make_dot_writer(LineSink& sink, const FormatChoice& /*choice*/) {
  return std::make_unique<DotWriter>(sink);
}

}  // namespace corveld
