// CycloneDX: a software bill of materials of the bindings, one JSON document
// written when the scan ends. The system image is the root; every program
// file is a component, and so is every library a program binds, whatever its
// state (bound, missing, on another node), so that the dependency graph
// holds the whole binding and a consumer sees the gaps as nodes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/format_table.h"
#include "formats/json_writer.h"
#include "formats/report_writer.h"
#include "formats/scan_result.h"
#include "formats/schema.h"
#include "formats/utc_time.h"
#include "formats/uuid.h"

namespace corveld {

namespace {

// bom-refs: a file by its full name, the root by its node's name.
constexpr std::string_view kRefScheme = "guardian:";
constexpr std::string_view kRootScheme = "guardian-system:";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";
// The namespace of the serial numbers derived from a document's content.
constexpr Uuid kSerialSpace = {0x89, 0xc4, 0x84, 0xe5, 0xe5, 0x71, 0x49, 0x14,
                               0xa8, 0xf5, 0x38, 0x3e, 0x83, 0xa6, 0x71, 0xae};
// The document goes to its sink in pieces of whole lines of about this size.
constexpr std::size_t kPieceSize = std::size_t{64} * 1024;

// A bom-ref from a full Guardian name: the scheme, then the name with every
// byte outside printable ASCII, blanks and '%' written as %XX. Guardian names
// hold none of them; a hostile one still gets a printable reference, and
// distinct names keep distinct references.
void append_ref(std::string& out, std::string_view scheme, std::string_view name) {
  out += scheme;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F && byte != '%') {
      out += c;
    } else {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    }
  }
}

// The parts of \NODE.$VOL.SUBVOL.FILE: the group ($VOL.SUBVOL) and the file
// ID. A name of another shape is all name and no group.
struct NameParts {
  std::string_view group;
  std::string_view file;
};

NameParts parts_of(std::string_view name) {
  const std::size_t node = name.find('.');
  const std::size_t file = name.rfind('.');
  if (!name.starts_with('\\') || node == std::string_view::npos || file == node ||
      file + 1 == name.size()) {
    return {{}, name};
  }
  return {name.substr(node + 1, file - node - 1), name.substr(file + 1)};
}

// A purl of type generic, CycloneDX's guidance for files that belong to no
// package ecosystem: \NODE.$VOL.SUBVOL.FILE gives pkg:generic/NODE/%24VOL/
// SUBVOL/FILE, so that the same file on two nodes has two purls. Every byte
// outside the purl's unreserved ones is percent-encoded; a name of another
// shape is the purl's name whole, without a namespace, so that it can
// never take the purl of a name of the usual shape.
void append_purl_part(std::string& out, std::string_view part) {
  for (const char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') ||
        (byte >= 'a' && byte <= 'z') || c == '.' || c == '-' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0xF];
    }
  }
}

void append_purl(std::string& out, std::string_view name) {
  out += "pkg:generic/";
  std::array<std::string_view, 4> parts{};
  std::string_view rest = name;
  std::size_t count = 0;
  while (count < parts.size()) {
    const std::size_t dot = rest.find('.');
    parts[count++] = rest.substr(0, dot);
    if (dot == std::string_view::npos) {
      rest = {};
      break;
    }
    rest.remove_prefix(dot + 1);
  }
  const bool usual = count == parts.size() && rest.empty() && name.starts_with('\\') &&
                     std::none_of(parts.begin(), parts.end(),
                                  [](std::string_view part) { return part.empty(); }) &&
                     parts[0].size() > 1;
  if (!usual) {
    append_purl_part(out, name);
    return;
  }
  parts[0].remove_prefix(1);  // the node's backslash
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    append_purl_part(out, parts[i]);
  }
}

// Whether what a program binds is known: it was read as a program or as
// something that is none.
bool bindings_known(ProgramStatus status) {
  return status != ProgramStatus::kError && status != ProgramStatus::kWrongCode;
}

class CycloneDxWriter final : public ReportWriter {
 public:
  CycloneDxWriter(LineSink& sink, std::string_view version)
      : ReportWriter(sink), version_(version) {}

  bool needs_programs() const override { return true; }

  void end(const ScanResult& result) override;

 private:
  // A node of the graph: a kept program, a library, or both when a scanned
  // program file is also bound as a library.
  struct Node {
    std::string_view name;
    std::int64_t program = -1;  // index into the kept programs
    std::int32_t library = -1;  // index into the libraries
    bool read = false;          // a program whose binding the scan knows
  };

  std::vector<Node> sorted_nodes(const ScanResult& result) const;
  std::string derived_serial(const ScanResult& result, const std::vector<Node>& nodes) const;
  void write_metadata(json::Writer& out, const ScanResult& result);
  void write_component(json::Writer& out, const ScanResult& result, Node& node);
  void write_dependency(json::Writer& out, const ScanResult& result, const Node& node);
  void write_compositions(json::Writer& out, const ScanResult& result,
                          const std::vector<Node>& nodes);
  void write_annotations(json::Writer& out, const ScanResult& result,
                         const std::vector<Node>& nodes);
  void write_tool(json::Writer& out) const;
  void write_manufacturer(json::Writer& out, const ScannedSystem& system) const;
  void property(json::Writer& out, std::string_view name, std::string_view value);
  void property(json::Writer& out, std::string_view name, long long value);
  std::string_view ref(std::string_view name);
  std::string_view root_ref(std::string_view node);
  void send_whole_lines();

  std::string_view version_;
  std::string timestamp_;
  std::string ref_;             // the last reference or purl made
  std::size_t searchedTo_ = 0;  // line_ holds no line break before here
};

std::vector<CycloneDxWriter::Node> CycloneDxWriter::sorted_nodes(const ScanResult& result) const {
  const KeptPrograms& kept = result.kept;
  std::vector<Node> programs;
  programs.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    programs.push_back({kept.name_of(i), static_cast<std::int64_t>(i), -1});
  }
  auto by_name = [](const Node& a, const Node& b) { return a.name < b.name; };
  // The search walks the image in the order of its names: mostly sorted.
  if (!std::is_sorted(programs.begin(), programs.end(), by_name)) {
    std::sort(programs.begin(), programs.end(), by_name);
  }
  std::vector<Node> libraries;
  for (std::size_t i = 0; i < result.libraries.size(); ++i) {
    libraries.push_back({result.libraries[i].name, -1, static_cast<std::int32_t>(i)});
  }
  std::sort(libraries.begin(), libraries.end(), by_name);

  std::vector<Node> nodes;
  nodes.reserve(programs.size() + libraries.size());
  auto program = programs.begin();
  for (const Node& library : libraries) {
    while (program != programs.end() && program->name < library.name) nodes.push_back(*program++);
    if (program != programs.end() && program->name == library.name) {
      nodes.push_back({program->name, program->program, library.library});
      ++program;
    } else {
      nodes.push_back(library);
    }
  }
  nodes.insert(nodes.end(), program, programs.end());
  return nodes;
}

// A reproducible document's serial number: a name-based UUID of what the
// document says (the tool, the system, the templates, the time, the status,
// and every component with its statuses, file and library), so that the
// same scan gives the same serial and a scan of other content another.
// Each piece is preceded by its length: no two contents give one name.
std::string CycloneDxWriter::derived_serial(const ScanResult& result,
                                            const std::vector<Node>& nodes) const {
  NameBasedUuid serial(kSerialSpace);
  std::string number;
  const auto add = [&](std::string_view piece) {
    number = std::to_string(piece.size());
    number += ':';
    serial.add(number);
    serial.add(piece);
  };
  const auto add_number = [&](long long value) { add(std::to_string(value)); };
  add(version_);
  add(CORVELD_VERSION_TEXT);
  add(result.system.node);
  add(result.system.os);
  add(result.system.manufacturer);
  add(result.system.manufacturerContact);
  add(result.run.image);
  add(result.run.fileTemplate);
  add(result.run.libTemplate);
  add(timestamp_);
  add_number(result.programs);
  add_number(static_cast<long long>(result.exit_status()));
  for (const Node& node : nodes) {
    add(node.name);
    add(node.program < 0 ? "library" : node.library < 0 ? "program" : "both");
    if (node.program >= 0) {
      const auto index = static_cast<std::size_t>(node.program);
      const ProgramView program = result.kept_program(index);
      add_number(program.code);
      add(schema::status_name(program.status));
      add_number(program.error);
      add(program.path);
      const std::int32_t library = result.kept.library_of(index);
      add(library >= 0 ? std::string_view(result.libraries[static_cast<std::size_t>(library)].name)
                       : std::string_view());
    }
    if (node.library >= 0) {
      const LibraryEntry& library = result.libraries[static_cast<std::size_t>(node.library)];
      add(schema::status_name(library.status));
      add(library.explanation ? std::string_view(library.explanation->reason) : "");
      add(library.explanation ? std::string_view(library.explanation->text) : "");
    }
  }
  return uuid_urn(serial.finish());
}

std::string_view CycloneDxWriter::ref(std::string_view name) {
  ref_.clear();
  append_ref(ref_, kRefScheme, name);
  return ref_;
}

// The root's reference has a scheme of its own: no file's name can take it.
std::string_view CycloneDxWriter::root_ref(std::string_view node) {
  ref_.clear();
  append_ref(ref_, kRootScheme, node);
  return ref_;
}

void CycloneDxWriter::property(json::Writer& out, std::string_view name, std::string_view value) {
  out.begin_object().member("name", name).member("value", value).end_object();
}

void CycloneDxWriter::property(json::Writer& out, std::string_view name, long long value) {
  property(out, name, std::to_string(value));
}

void CycloneDxWriter::write_tool(json::Writer& out) const {
  out.begin_object()
      .member("type", "application")
      .member("name", "corveld")
      .member("version", CORVELD_VERSION_TEXT)
      .end_object();
}

// The organization that makes the system's software, from system.conf: the
// manufacturer (1.6; "manufacture" in 1.5, which has no other) and the
// supplier of the system the document describes, with the contact for
// reports of vulnerabilities.
void CycloneDxWriter::write_manufacturer(json::Writer& out, const ScannedSystem& system) const {
  if (system.manufacturer.empty() && system.manufacturerContact.empty()) return;
  const std::string_view contact = system.manufacturerContact;
  // system.conf took an e-mail address or a URL: a URL has its scheme.
  const bool email = contact.find("://") == std::string_view::npos;
  for (const std::string_view role :
       {version_ == "1.5" ? "manufacture" : "manufacturer", "supplier"}) {
    out.key(role).begin_object();
    if (!system.manufacturer.empty()) out.member("name", system.manufacturer);
    if (!contact.empty() && email) {
      out.key("contact").begin_array().begin_object().member("email", contact).end_object();
      out.end_array();
    } else if (!contact.empty()) {
      out.key("url").begin_array().value(contact).end_array();
    }
    out.end_object();
  }
}

void CycloneDxWriter::write_metadata(json::Writer& out, const ScanResult& result) {
  const ScannedSystem& system = result.system;
  const RunDescription& run = result.run;
  out.key("metadata").begin_object().member("timestamp", timestamp_);
  out.key("lifecycles").begin_array().begin_object().member("phase", "post-build").end_object();
  out.end_array();
  out.key("tools").begin_object().key("components").begin_array();
  write_tool(out);
  out.end_array().end_object();
  write_manufacturer(out, system);
  out.key("component")
      .begin_object()
      .member("type", "operating-system")
      .member("bom-ref", root_ref(result.system.node))
      .member("name", system.node)
      .member("version", system.os)
      .member("description", "NonStop system image, program files " + run.fileTemplate);
  out.key("properties").begin_array();
  property(out, "corveld:image", run.image);
  property(out, "corveld:file_template", run.fileTemplate);
  if (!run.libTemplate.empty()) property(out, "corveld:lib_template", run.libTemplate);
  out.end_array().end_object();
  out.key("properties").begin_array();
  property(out, "corveld:programs", result.programs);
  property(out, "corveld:exit_status", static_cast<long long>(result.exit_status()));
  out.end_array().end_object();
}

void CycloneDxWriter::write_component(json::Writer& out, const ScanResult& result, Node& node) {
  // The members that tell components apart come first and last: schema
  // validators check that no two components are equal, comparing every pair
  // (the CycloneDX schema's uniqueItems), some from the first member on,
  // others from the last; a pair that differs there costs them one compare.
  const NameParts parts = parts_of(node.name);
  out.begin_object()
      .member("bom-ref", ref(node.name))
      .member("type", node.library >= 0 ? "library" : "application");
  if (!parts.group.empty()) out.member("group", parts.group);
  out.member("name", parts.file);
  out.key("properties").begin_array();
  property(out, "corveld:name", node.name);
  ProgramView program;
  if (node.program >= 0) {
    program = result.kept_program(static_cast<std::size_t>(node.program));
    node.read = bindings_known(program.status);
    property(out, "corveld:code", static_cast<long long>(program.code));
    property(out, "corveld:status", schema::status_name(program.status));
    if (program.error != 0) property(out, "corveld:error", static_cast<long long>(program.error));
  }
  if (node.library >= 0) {
    const LibraryEntry& library = result.libraries[static_cast<std::size_t>(node.library)];
    property(out, "corveld:library_status", schema::status_name(library.status));
    if (library.explanation) property(out, "corveld:reason", library.explanation->reason);
  }
  out.end_array();
  if (!program.path.empty()) {
    out.key("evidence").begin_object().key("occurrences").begin_array();
    out.begin_object().member("location", program.path).end_object();
    out.end_array().end_object();
  }
  ref_.clear();
  append_purl(ref_, node.name);
  out.member("purl", ref_).end_object();
}

void CycloneDxWriter::write_dependency(json::Writer& out, const ScanResult& result,
                                       const Node& node) {
  out.begin_object().member("ref", ref(node.name)).key("dependsOn").begin_array();
  if (node.program >= 0) {
    const std::int32_t library = result.kept.library_of(static_cast<std::size_t>(node.program));
    if (library >= 0) out.value(ref(result.libraries[static_cast<std::size_t>(library)].name));
  }
  out.end_array().end_object();
}

// What corveld can vouch for: the root lists every program the template
// matched when the run is complete; a program that was read has exactly the
// binding shown; of a file it could not read, and of a library it did not
// read as a program (missing, remote, or outside the template), the
// dependencies are unknown.
void CycloneDxWriter::write_compositions(json::Writer& out, const ScanResult& result,
                                         const std::vector<Node>& nodes) {
  const bool complete = result.exit_status() != ExitStatus::kIncomplete;
  out.key("compositions").begin_array();
  out.begin_object()
      .member("aggregate", complete ? "complete" : "incomplete")
      .key("dependencies")
      .begin_array()
      .value(root_ref(result.system.node))
      .end_array()
      .end_object();
  for (const bool known : {true, false}) {
    out.begin_object().member("aggregate", known ? "complete" : "unknown");
    out.key("dependencies").begin_array();
    for (const Node& node : nodes) {
      if (node.read == known) out.value(ref(node.name));
    }
    out.end_array().end_object();
    send_whole_lines();
  }
  out.end_array();
}

void CycloneDxWriter::write_annotations(json::Writer& out, const ScanResult& result,
                                        const std::vector<Node>& nodes) {
  bool any = false;
  for (const Node& node : nodes) {
    if (node.library < 0) continue;
    const LibraryEntry& library = result.libraries[static_cast<std::size_t>(node.library)];
    if (library.status == ProgramStatus::kBound || !library.explanation ||
        library.explanation->text.empty()) {
      continue;
    }
    if (!any) out.key("annotations").begin_array();
    any = true;
    out.begin_object().key("subjects").begin_array().value(ref(node.name)).end_array();
    out.key("annotator").begin_object().key("component");
    write_tool(out);
    out.end_object();
    out.member("timestamp", timestamp_).member("text", library.explanation->text).end_object();
  }
  if (any) out.end_array();
}

// Hands the sink what is written up to the last line break. The text after
// it is looked at once: a long line (the root's list of every program) is
// not searched again at every call.
void CycloneDxWriter::send_whole_lines() {
  if (line_.size() < kPieceSize) return;
  std::size_t last = std::string::npos;
  for (std::size_t at = line_.find('\n', searchedTo_); at != std::string::npos;
       at = line_.find('\n', at + 1)) {
    last = at;
  }
  searchedTo_ = line_.size();
  if (last == std::string::npos) return;
  sink_.write_lines(std::string_view(line_).substr(0, last + 1));
  line_.erase(0, last + 1);
  searchedTo_ = line_.size();
}

void CycloneDxWriter::end(const ScanResult& result) {
  timestamp_ = utc_time_text(result.run.documentTime);
  std::vector<Node> nodes = sorted_nodes(result);

  line_.clear();
  searchedTo_ = 0;
  // A component or dependency a line: two documents diff entry by entry.
  json::Writer out(line_, 2, 2);
  out.begin_object()
      .member("$schema",
              "http://cyclonedx.org/schema/bom-" + std::string(version_) + ".schema.json")
      .member("bomFormat", "CycloneDX")
      .member("specVersion", version_);
  out.member("serialNumber", result.run.serialNumber.empty() ? derived_serial(result, nodes)
                                                             : result.run.serialNumber);
  out.member("version", 1);
  write_metadata(out, result);

  out.key("components").begin_array();
  for (Node& node : nodes) {
    write_component(out, result, node);
    send_whole_lines();
  }
  out.end_array();

  out.key("dependencies").begin_array();
  out.begin_object().member("ref", root_ref(result.system.node)).key("dependsOn").begin_array();
  for (const Node& node : nodes) {
    if (node.program >= 0) out.value(ref(node.name));
    send_whole_lines();
  }
  out.end_array().end_object();
  for (const Node& node : nodes) {
    write_dependency(out, result, node);
    send_whole_lines();
  }
  out.end_array();

  write_compositions(out, result, nodes);
  write_annotations(out, result, nodes);
  out.end_object();
  sink_.write_lines(line_);
  line_.clear();
}

}  // namespace

std::unique_ptr<ReportWriter> make_cyclonedx_writer(LineSink& sink, const FormatChoice& choice) {
  return std::make_unique<CycloneDxWriter>(sink, choice.version);
}

}  // namespace corveld
