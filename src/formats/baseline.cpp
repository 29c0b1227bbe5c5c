#include "formats/baseline.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

#include "formats/json_reader.h"
#include "formats/schema.h"

namespace corveld {

namespace {

using json::Value;

const std::string* string_member(const Value& record, std::string_view key) {
  const Value* member = record.find(key);
  return member != nullptr && member->is(Value::Kind::kString) ? &member->text : nullptr;
}

void check_header(const Value& header, const std::string& where) {
  const std::string* type = string_member(header, "type");
  const std::string* version = string_member(header, "schema_version");
  if (type == nullptr || *type != "header" || version == nullptr) {
    throw BaselineError(where + ": not a corveld JSON Lines report (no header record)");
  }
  if (version->substr(0, version->find('.')) != schema::kMajor) {
    throw BaselineError(where + ": schema version " + *version + ", this corveld reads " +
                        std::string(schema::kMajor) + ".x");
  }
}

BaselineProgram program_of(const Value& record, const std::string& where) {
  const std::string* shown = string_member(record, "shown_name");
  const std::string* status = string_member(record, "status");
  const Value* code = record.find("code");
  const Value* library = record.find("library");
  if (shown == nullptr || status == nullptr || code == nullptr || !code->is(Value::Kind::kNumber) ||
      library == nullptr ||
      !(library->is(Value::Kind::kString) || library->is(Value::Kind::kNull))) {
    throw BaselineError(where + ": a program record without shown_name, code, status or library");
  }
  BaselineProgram program{*shown, static_cast<int>(code->number), *status, std::nullopt};
  if (library->is(Value::Kind::kString)) program.library = library->text;
  return program;
}

}  // namespace

Baseline read_baseline(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw BaselineError("cannot read the --compare file " + path + ": " + std::strerror(errno));
  }
  Baseline baseline;
  baseline.path = path;
  std::string line;
  long lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    const std::string where = path + ":" + std::to_string(lineNumber);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::optional<Value> record = json::parse(line);
    if (!record || !record->is(Value::Kind::kObject)) {
      throw BaselineError(where + ": not a JSON object: not a corveld JSON Lines report");
    }
    if (lineNumber == 1) {
      check_header(*record, where);
      continue;
    }
    const std::string* type = string_member(*record, "type");
    if (type == nullptr) throw BaselineError(where + ": a record without a type");
    if (*type != "program") continue;  // the summary and records of removed programs
    const std::string* name = string_member(*record, "name");
    if (name == nullptr) throw BaselineError(where + ": a program record without a name");
    auto [entry, added] = baseline.programs.try_emplace(*name, program_of(*record, where));
    if (added) baseline.order.push_back(*name);
  }
  if (in.bad()) {
    throw BaselineError("cannot read the --compare file " + path + ": " + std::strerror(errno));
  }
  if (lineNumber == 0) throw BaselineError(path + ": empty: not a corveld JSON Lines report");
  return baseline;
}

}  // namespace corveld
