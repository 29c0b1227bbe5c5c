// What the launcher tells on standard error at the end of a run: the OUT file
// that could not be opened, outputs that refused lines and directories passed
// over, each with the Guardian error and the host's reason when it adds one,
// and every outside byte shown printable.
#include "launcher/messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

#include "guardian/guardian.h"

namespace corveld {
namespace {

namespace err = guardian::err;

// The stderr capture surrounds only tell_end, so the result is exactly what that call wrote.
std::string told(const guardian::ProcessEnd& end, const std::optional<std::string>& outName) {
  ::testing::internal::CaptureStderr();
  tell_end(end, outName);
  return ::testing::internal::GetCapturedStderr();
}

guardian::ProcessEnd abnormal(std::string text, int nameError = 0) {
  guardian::ProcessEnd end;
  end.abnormal = true;
  end.terminationText = std::move(text);
  end.record.nameError = nameError;
  return end;
}

// The pointer to member selects which refusal to fill, the OUT file or standard output, with the
// Guardian error first and the host's errno second.
guardian::ProcessEnd refused(guardian::OutputRefusal guardian::RunRecord::*output, int error,
                             int hostError) {
  guardian::ProcessEnd end;
  end.record.*output = {error, hostError};
  return end;
}

// Only two directories are kept, with a count that can be larger. An empty Guardian name is
// reported as "the other nodes".
guardian::ProcessEnd unlisted(std::size_t count) {
  guardian::ProcessEnd end;
  end.record.unlisted = {{"$DATA.LOCKED", "/image/G/data/locked", err::kSecurity, EACCES},
                         {"", "/image/E", err::kIoError, EIO}};
  end.record.unlistedCount = count;
  return end;
}

const std::string kAccessRefused =
    "access refused (no permission, or a link that leads out of the system image)";

// The host's reason follows the error's meaning only when it says more.
TEST(TellEnd, SaysWhatTheRunCouldNotDo) {
  struct Case {
    std::string what;
    guardian::ProcessEnd end;
    std::optional<std::string> outName;
    std::string told;
  };
  // A run with nothing to report writes nothing. The host's reason follows in parentheses only
  // when it adds to the error's meaning: EACCES adds "Permission denied" and ENOSPC adds its text,
  // while EIO adds nothing after "input/output error". The count 23 with two kept entries gives
  // "21 more". Tabs and ESC in outside text are shown as \x09 and \x1B.
  const Case cases[] = {
      {"a whole run", {}, "$DATA.OUT.LOG", ""},
      {"an OUT file that could not be opened", abnormal("ABEND\x1b[2J", err::kSecurity),
       "$DATA.OUT.LOG",
       "corveld: cannot open the OUT file $DATA.OUT.LOG: error 48, " + kAccessRefused +
           "\n"
           "ABEND\\x1B[2J\n"},
      {"an abnormal end without a name at fault", abnormal("STOPPED"), std::nullopt, "STOPPED\n"},
      {"an OUT file that filled", refused(&guardian::RunRecord::outFile, err::kDiskFull, ENOSPC),
       "$DATA.OUT.L\tOG",
       "corveld: the OUT file $DATA.OUT.L\\x09OG did not take the whole report: error 43, "
       "disk full (No space left on device)\n"},
      {"standard output refusing", refused(&guardian::RunRecord::home, err::kIoError, EIO),
       std::nullopt,
       "corveld: standard output did not take the whole report: error 66, input/output error\n"},
      {"directories passed over", unlisted(2), std::nullopt,
       "corveld: passed over $DATA.LOCKED (/image/G/data/locked), which could not be listed: "
       "error 48, " +
           kAccessRefused +
           " (Permission denied)\n"
           "corveld: passed over the other nodes (/image/E), which could not be listed: error 66, "
           "input/output error\n"},
      {"more directories than are kept", unlisted(23), std::nullopt,
       "corveld: passed over $DATA.LOCKED (/image/G/data/locked), which could not be listed: "
       "error 48, " +
           kAccessRefused +
           " (Permission denied)\n"
           "corveld: passed over the other nodes (/image/E), which could not be listed: error 66, "
           "input/output error\n"
           "corveld: and 21 more directories that could not be listed\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(told(c.end, c.outName), c.told) << c.what;
  }
}

}  // namespace
}  // namespace corveld
