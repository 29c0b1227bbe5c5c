// One machine format: what it is handed as the scan goes, and where its lines
// go. A streaming format (JSON Lines, CSV) writes a record per program as
// the scan inspects it; a whole-document format asks for the programs to be
// kept and writes everything when the scan ends.
#pragma once

#include <string>
#include <string_view>

#include "formats/baseline.h"
#include "formats/scan_result.h"

namespace corveld {

// Where one form of the report goes, a line (without its newline) at a time.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void write_line(std::string_view line) = 0;
  // Text of several lines, each ended by a newline (a last line without one
  // is written too).
  void write_lines(std::string_view text);
};

class ReportWriter {
 public:
  explicit ReportWriter(LineSink& sink) : sink_(sink) {}
  virtual ~ReportWriter() = default;
  ReportWriter(const ReportWriter&) = delete;
  ReportWriter& operator=(const ReportWriter&) = delete;

  // The format writes at the end from the kept programs.
  virtual bool needs_programs() const { return false; }
  // The scan begins: result.run is complete.
  virtual void begin(const ScanResult& /*result*/) {}
  // One program, in the order of the scan.
  virtual void program(const ScanResult& /*result*/, const ProgramView& /*program*/) {}
  // A program of the earlier report that the scan did not find again.
  virtual void removed(const ScanResult& /*result*/, const std::string& /*name*/,
                       const BaselineProgram& /*old*/) {}
  // The scan ended: the result is complete.
  virtual void end(const ScanResult& /*result*/) {}

 protected:
  LineSink& sink_;
  std::string line_;  // kept: no allocation per record
};

}  // namespace corveld
