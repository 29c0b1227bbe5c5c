// The host files that --format FORMAT=FILE names. A regular file (or a new
// one) is written to a temporary file beside it and renamed into place only
// when a scan ran and the file took the whole report, so that a refused,
// interrupted or failed run leaves an earlier file as it was. Anything else
// (a FIFO, a terminal, a pipe behind /dev/stdout) is written directly.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "formats/report_writer.h"
#include "launcher/plan.h"
#include "util/unique_fd.h"

namespace corveld {

class ReportFile final : public LineSink {
 public:
  ReportFile(std::string path, std::string target, std::string temporary, util::UniqueFd fd);
  ~ReportFile() override;
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  void write_line(std::string_view line) override;
  void lose_report() override;
  EndingOrder ending_order() const override;
  void ends_begin() override;
  bool rewind_ends() override;

  // Writes what is buffered; false once the file refused something.
  bool flush();

  // Writes what is buffered and, for a file put in place later, syncs it to
  // its disk, where a full disk or a lost file server shows; false once the
  // file refused something.
  bool settle();

  // Ends the file. With keep, the report is put in place; false (and a line
  // on standard error) when it could not take the whole report. Without
  // keep, a temporary file is removed and the earlier file stays.
  bool finish(bool keep);

  // Whether putting the report in place would replace an earlier file.
  bool replaces_earlier() const;

  const std::string& path() const { return path_; }
  bool failed() const { return error_ != 0; }

 private:
  static constexpr std::size_t kFlushSize = std::size_t{64} * 1024;
  std::string path_;       // as the command line gives it
  std::string target_;     // the file put in place; empty when written directly
  std::string temporary_;  // empty when written directly
  util::UniqueFd fd_;
  int error_ = 0;
  std::string buffer_;
  off_t written_ = 0;    // bytes the file took
  off_t endsFrom_ = 0;   // where the formats' ends begin
  bool synced_ = false;  // nothing written since the last sync
};

// The calls that end a report file and put it in place: the host's own,
// unless a test put in one that fails as a full disk or a lost file server
// does (such a failure may show only at these calls).
struct PlacingCalls {
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};
PlacingCalls& placing_calls();

// Opens the plan's =FILE outputs, in the order given. Refuses (LaunchError)
// before anything is created: two formats to one file; a file that is
// standard output while the report goes there; a file in the image's
// directories or one of its files. imagePath is the attached image.
std::vector<std::unique_ptr<ReportFile>> open_report_files(const RunPlan& plan,
                                                           const std::string& imagePath);

}  // namespace corveld
