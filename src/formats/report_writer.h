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

// When a place takes the ends of its formats (the summaries, the documents),
// relative to the others: the status a summary states is what is known when
// it is written, so the places whose outcome can still change it go first.
enum class EndingOrder {
  // A file put in place after the run: its ends can be written again until
  // then, so that they state the status the run ends with.
  kRewritable,
  // Written directly (a FIFO, a device): what it took stays as it went out.
  // Beside a text report, which goes on after the scan, its ends wait for
  // the end of the run.
  kDirect,
  // Where the text report goes: after every file, so that its summary counts
  // theirs.
  kLast,
};

// Where one form of the report goes, a line (without its newline) at a time.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void write_line(std::string_view line) = 0;
  // Text of several lines, each ended by a newline (a last line without one
  // is written too).
  void write_lines(std::string_view text);

  // A format that wrote here could not allocate what it needed: what the
  // place took is not its whole report, and it takes nothing more.
  virtual void lose_report() = 0;

  virtual EndingOrder ending_order() const { return EndingOrder::kLast; }
  // The formats' ends begin here (before the first of them is written).
  virtual void ends_begin() {}
  // Drops everything written since ends_begin, so that the ends can be
  // written again; false when the place cannot (it took them for good).
  virtual bool rewind_ends() { return false; }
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
  virtual void removed(const ScanResult& /*result*/, std::string_view /*name*/,
                       const BaselineProgram& /*old*/) {}
  // The scan ended: the result is complete.
  virtual void end(const ScanResult& /*result*/) {}

  LineSink& sink() const { return sink_; }

 protected:
  LineSink& sink_;
  std::string line_;  // kept: no allocation per record
};

}  // namespace corveld
