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
    std::string pathBuffer;
    for (std::size_t i = 0; i < result.kept.size(); ++i) {
      const std::int32_t library = result.kept.library_of(i);
      if (library < 0) continue;
      const std::string_view name = result.kept_program(i, pathBuffer).shownName;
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
    line_ = "  subgraph cluster_" + id + " {";
    sink_.write_line(line_);
    line_ = "    graph [class=\"library " + std::string(look.word) + "\", color=\"" +
            std::string(look.colour) + "\", label=\"";
    line_ += look.symbol;
    line_ += ' ';
    line_ += look.word;
    line_ += "\"];";
    sink_.write_line(line_);
    line_ = "    " + id + " [class=\"library " + std::string(look.word) + "\", color=\"" +
            std::string(look.colour) + "\", fillcolor=\"" + std::string(look.fill) +
            "\", penwidth=2, label=\"";
    append_dot_text(line_, library.name);
    line_ += "\\n" + std::to_string(library.programs) +
             (library.programs == 1 ? " program\"];" : " programs\"];");
    sink_.write_line(line_);
    std::size_t n = 0;
    for (const auto& [subvolume, programs] : users) {
      const std::string node = id + "s" + std::to_string(n++);
      line_ = "    " + node + " [class=\"subvolume " + std::string(look.word) +
              "\", fillcolor=\"white\", color=\"" + std::string(look.colour) + "\", label=\"";
      append_dot_text(line_, subvolume);
      line_ +=
          "\\n" + std::to_string(programs) + (programs == 1 ? " program\"];" : " programs\"];");
      sink_.write_line(line_);
      sink_.write_line("    " + node + " -> " + id + " [color=\"" + std::string(look.colour) +
                       "\"];");
    }
    sink_.write_line("  }");
  }
};

}  // namespace

std::unique_ptr<ReportWriter> make_dot_writer(LineSink& sink, const FormatChoice& /*choice*/) {
  return std::make_unique<DotWriter>(sink);
}

}  // namespace corveld
