/*
 * Reads a corveld JSON Lines report, one line at a time, into a compact store of program records
 * looked up by name. BaselineReader::add_line checks each record: the first line must be the
 * header, program records are checked member by member and added, removed records are passed over,
 * and the summary must come last. finish then refuses an empty report or one without its summary.
 * Baseline packs each record's name, library and shown name into shared memory blocks, keeps a
 * fixed-size Record per program, and finds names through an open-addressing index.
 */
#include "formats/baseline.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

#include "formats/schema.h"

namespace corveld {

namespace {

using nlohmann::json;

// The reports write every byte outside printable ASCII as \u0000 to \u00ff;
// the parser gives those back as UTF-8, which is undone here so that a name
// reads back as the bytes it was written from. A character beyond U+00FF
// (not written by corveld) keeps its UTF-8.
std::string bytes_of(const std::string& utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if ((lead == 0xC2 || lead == 0xC3) && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      bytes += static_cast<char>(((lead & 0x03U) << 6) | (next & 0x3FU));
      ++i;
    } else {
      bytes += static_cast<char>(lead);
    }
  }
  return bytes;
}

const json* member(const json& record, std::string_view key) {
  // nullptr when the record has no such key, so callers test for it before reading the type.
  const auto at = record.find(key);
  return at == record.end() ? nullptr : &*at;
}

// A member's bytes, when it is a string.
std::optional<std::string> string_member(const json& record, std::string_view key) {
  const json* value = member(record, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return bytes_of(value->get<std::string>());
}

}  // namespace

BaselineReader::BaselineReader(std::string path) {
  baseline_.path = std::move(path);
}

void BaselineReader::refuse(std::string_view what) const {
  // The message reads "path:line: what". It throws, so no caller step after a refusal runs.
  throw BaselineError(baseline_.path + ":" + std::to_string(lineNumber_) + ": " +
                      std::string(what));
}

void BaselineReader::take_header(const nlohmann::json& record, const std::string& kind) {
  const json* version = member(record, "schema_version");
  if (kind != "header" || version == nullptr || !version->is_string()) {
    refuse("not a corveld JSON Lines report (no header record)");
  }
  const std::string& text = version->get_ref<const std::string&>();
  // Only the major part, the text before the first dot, is checked: "2.1" is checked as "2", and a
  // version without a dot is checked whole.
  if (!schema::reads_major(std::string_view(text).substr(0, text.find('.')))) {
    refuse("schema version " + text + ", this corveld reads " + std::string(schema::kMajorsRead));
  }
  // An absent file template reads as empty. An absent lib template, node or time stays unset.
  baseline_.fileTemplate = string_member(record, "file_template").value_or("");
  baseline_.libTemplate = string_member(record, "lib_template");
  if (const json* system = member(record, "system"); system != nullptr && system->is_object()) {
    baseline_.node = string_member(*system, "node");
  }
  baseline_.time = string_member(record, "time");
}

void BaselineReader::add_line(std::string_view line) {
  // Counted before any check, so every refusal, the header's included, names the line it was made
  // on, counting from 1.
  ++lineNumber_;
  // A CRLF line loses its CR before the length check and the parse.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kMaxLine) {
    refuse("a line of more than " + std::to_string(kMaxLine) +
           " bytes: not a corveld JSON Lines report");
  }
  // Parsing without exceptions gives a discarded value for bad JSON, which is not an object and so
  // is refused on the next line.
  const json record = json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!record.is_object()) refuse("not a JSON object: not a corveld JSON Lines report");
  const json* type = member(record, "type");
  if (type == nullptr || !type->is_string()) refuse("a record without a type");
  const std::string& kind = type->get_ref<const std::string&>();
  // The first line is always taken as the header, whatever its type says.
  if (lineNumber_ == 1) {
    take_header(record, kind);
    return;
  }
  // Once the summary is seen, every later line is refused, a second summary too.
  if (summarySeen_) refuse("a record after the summary");
  if (kind == "summary") {
    summarySeen_ = true;
    return;
  }
  if (kind == "removed") return;
  if (kind != "program") refuse("a record of unknown type '" + bytes_of(kind) + "'");

  const json* name = member(record, "name");
  const json* shown = member(record, "shown_name");
  const json* code = member(record, "code");
  const json* status = member(record, "status");
  const json* library = member(record, "library");
  if (name == nullptr || !name->is_string() || shown == nullptr || !shown->is_string()) {
    refuse("a program record without its name and shown_name");
  }
  // Range-checked as long long first, so the get<int> below cannot overflow.
  if (code == nullptr || !code->is_number_integer() || code->get<long long>() < 0 ||
      code->get<long long>() > std::numeric_limits<std::uint16_t>::max()) {
    refuse("a program record whose code is no file code (an integer from 0 to 65535)");
  }
  if (status == nullptr || !status->is_string() ||
      !schema::status_named(status->get_ref<const std::string&>())) {
    refuse("a program record whose status is none of the schema's");
  }
  if (library == nullptr || !(library->is_string() || library->is_null())) {
    refuse("a program record whose library is neither a name nor null");
  }
  const json* listed = member(record, "listed");
  const json* libMatches = member(record, "lib_matches");
  if (listed != nullptr && !listed->is_boolean()) {
    refuse("a program record whose listed is not true or false");
  }
  if (libMatches != nullptr && !(libMatches->is_boolean() || libMatches->is_null())) {
    refuse("a program record whose lib_matches is neither true, false nor null");
  }
  // The program only holds views, so these decoded strings are kept in locals for as long as the
  // call to add runs. add copies their bytes.
  const std::string shownName = bytes_of(shown->get<std::string>());
  const std::optional<std::string> libraryName =
      library->is_string() ? std::optional(bytes_of(library->get<std::string>())) : std::nullopt;
  BaselineProgram program{
      .shownName = shownName,
      .code = code->get<int>(),
      .status = status->get_ref<const std::string&>(),
      .library = libraryName ? std::optional<std::string_view>(*libraryName) : std::nullopt,
  };
  // An absent listed keeps the struct's default, and so does a null lib_matches for libraryPassed.
  if (listed != nullptr) program.listed = listed->get<bool>();
  if (libMatches != nullptr && libMatches->is_boolean()) {
    program.libraryPassed = libMatches->get<bool>();
  }
  try {
    baseline_.add(bytes_of(name->get<std::string>()), program);
  } catch (const std::length_error&) {
    refuse("a program record with a name of more than 65535 bytes");
  }
}

// ---------------------------------------------------------------- the store

namespace {

constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

}  // namespace

char* Baseline::keep(std::size_t length) {
  // A length that does not fit the current block starts a new block of max(length, 1 MiB). The
  // rest of the old block is never used again.
  if (length > blockRoom_) {
    const std::size_t size = std::max(length, kBlockBytes);
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    blockEnd_ = blocks_.back().get() + size;
    blockRoom_ = size;
  }
  // Space is handed out from the front of the block. With 1048576 bytes and 100 already taken, the
  // room is 1048476, so the next text starts at the block's start plus 100.
  char* at = blockEnd_ - blockRoom_;
  blockRoom_ -= length;
  return at;
}

std::string_view Baseline::name(std::size_t index) const {
  const Record& record = records_[index];
  return {record.text, record.nameLength};
}

BaselineProgram Baseline::program(std::size_t index) const {
  const Record& record = records_[index];
  const std::string_view name(record.text, record.nameLength);
  const std::string_view library(record.text + record.nameLength, record.libraryLength);
  // The text holds the name, then the library, then the shown name, but only when kShownApart is
  // set. Otherwise the shown name is the tail of the name.
  return BaselineProgram{
      .shownName = (record.flags & kShownApart) != 0
                       ? std::string_view(library.data() + library.size(), record.shownLength)
                       : name.substr(name.size() - record.shownLength),
      .code = record.code,
      .status = schema::status_name(static_cast<ProgramStatus>(record.status)),
      .library = (record.flags & kHasLibrary) != 0 ? std::optional(library) : std::nullopt,
      .listed = (record.flags & kListed) != 0,
      .libraryPassed = (record.flags & kLibraryPassed) != 0,
  };
}

std::size_t Baseline::slot_of(std::string_view name) const {
  // The index size is 1024 times a power of two, so the mask reduces the hash. Probing moves one
  // slot at a time until it finds an empty slot (0) or the name itself. A slot holds a record's
  // index plus one.
  const std::size_t mask = index_.size() - 1;
  std::size_t slot = std::hash<std::string_view>{}(name)&mask;
  while (index_[slot] != 0 && this->name(index_[slot] - 1) != name) slot = (slot + 1) & mask;
  return slot;
}

std::optional<std::size_t> Baseline::find(std::string_view name) const {
  // Nothing has been added yet, so no slot exists to probe.
  if (index_.empty()) return std::nullopt;
  const std::uint32_t at = index_[slot_of(name)];
  if (at == 0) return std::nullopt;
  return at - 1;
}

void Baseline::grow_index() {
  // Every record is placed again, because slots depend on the size. The names are distinct, so
  // each finds an empty slot.
  index_.assign(index_.empty() ? 1024 : index_.size() * 2, 0);
  for (std::size_t i = 0; i < records_.size(); ++i) {
    index_[slot_of(name(i))] = static_cast<std::uint32_t>(i + 1);
  }
}

void Baseline::add(std::string_view name, const BaselineProgram& program) {
  const std::string_view library = program.library.value_or("");
  // When the shown name is the name's tail, it is not stored a second time, only its length.
  const bool shownEndsName = name.ends_with(program.shownName);
  constexpr std::size_t kMost = std::numeric_limits<std::uint16_t>::max();
  if (name.size() > kMost || library.size() > kMost || program.shownName.size() > kMost) {
    throw std::length_error("a name of more than 65535 bytes");
  }
  // Keeps a record's index plus one within the index's uint32_t entries.
  if (records_.size() >= std::numeric_limits<std::uint32_t>::max() / 2) {
    throw std::length_error("too many programs");
  }
  // The index is kept at most half full. The first add grows it from 0 to 1024 slots. With 512
  // records, the 513th gives 513 × 2 = 1026 > 1024, so the index grows to 2048.
  if ((records_.size() + 1) * 2 > index_.size()) grow_index();
  const std::size_t slot = slot_of(name);
  // A later record with the same name is dropped without error.
  if (index_[slot] != 0) return;  // the first record of a name stands
  const std::size_t length =
      name.size() + library.size() + (shownEndsName ? 0 : program.shownName.size());
  char* text = keep(length);
  std::copy(name.begin(), name.end(), text);
  std::copy(library.begin(), library.end(), text + name.size());
  if (!shownEndsName) {
    std::copy(program.shownName.begin(), program.shownName.end(),
              text + name.size() + library.size());
  }
  Record record;
  record.text = text;
  record.nameLength = static_cast<std::uint16_t>(name.size());
  record.libraryLength = static_cast<std::uint16_t>(library.size());
  record.shownLength = static_cast<std::uint16_t>(program.shownName.size());
  record.code = static_cast<std::uint16_t>(program.code);
  // A status the schema does not name is stored as kError.
  record.status = static_cast<std::uint8_t>(
      schema::status_named(program.status).value_or(ProgramStatus::kError));
  record.flags = static_cast<std::uint8_t>(
      (program.library ? kHasLibrary : 0) | (program.listed ? kListed : 0) |
      (program.libraryPassed ? kLibraryPassed : 0) | (shownEndsName ? 0 : kShownApart));
  index_[slot] = static_cast<std::uint32_t>(records_.size() + 1);
  records_.push_back(record);
  seen_.push_back(false);
}

std::size_t Baseline::bytes() const {
  // An estimate: seen_ is counted as one bit per entry, and each block as 1 MiB, even a larger
  // block kept for one long text.
  return records_.capacity() * sizeof(Record) + seen_.capacity() / 8 +
         index_.capacity() * sizeof(std::uint32_t) + blocks_.size() * kBlockBytes;
}

Baseline BaselineReader::finish() {
  // No line was ever added.
  if (lineNumber_ == 0) {
    throw BaselineError(baseline_.path + ": empty: not a corveld JSON Lines report");
  }
  if (!summarySeen_) {
    throw BaselineError(baseline_.path +
                        ": incomplete: the report ends without its summary record (a report "
                        "cut short, or part of one), so programs it lacks would show as added");
  }
  // The store is moved out, so the reader no longer holds it after this call.
  return std::move(baseline_);
}

}  // namespace corveld
