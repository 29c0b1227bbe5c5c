#include "control/corveld.h"

#include <algorithm>
#include <string_view>

#include "control/banner.h"
#include "outfile/outfile.h"
#include "parse/parser.h"
#include "parse/tokentable.h"
#include "report/action.h"

namespace corveld {

using namespace guardian;

std::array<char, kStartupMessageSize> STARTUPMSG{};
INT STARTUPLEN = 0;

namespace {

constexpr std::string_view kCantOpenOutFile = "Can't open OUT file";
constexpr std::string_view kTemplateMissing = "File name template missing";

// A process may run the main sequence more than once in one host process
// (tests do): start each run from the program's initial state.
void reset_program_state() {
  STARTUPMSG.fill(0);
  STARTUPLEN = 0;
  OUTPTR = 0;
  OUTFNUM = -1;
}

}  // namespace

void GETSTARTUP(const INT* /*rucb*/, const void* /*passthru*/, const char* message,
                INT messageLength, const INT* /*match*/) {
  STARTUPLEN = messageLength;
  if (message == nullptr || messageLength <= 0) return;
  // The whole message rounded up to a full word, but never beyond the buffer.
  const std::size_t words = (static_cast<std::size_t>(messageLength) + 1) / 2;
  const std::size_t bytes = std::min(words * 2, STARTUPMSG.size());
  std::copy_n(message, std::min(bytes, static_cast<std::size_t>(messageLength)),
              STARTUPMSG.begin());
}

void CORVELD() {
  reset_program_state();
  INITIALIZER(GETSTARTUP);

  // The OUT file's external name goes into OUTLINE, which serves as scratch
  // until the file is open. A name that cannot be converted is left empty, so
  // that the open below fails.
  INT outNameLength = 0;
  const std::string_view outInternal(STARTUPMSG.data() + kStartupOutNameOffset, kInternalNameSize);
  if (OLDFILENAME_TO_FILENAME_(outInternal, std::span(OUTLINE.data(), kMaxNameSize),
                               outNameLength) != 0) {
    outNameLength = 0;
  }
  const std::string_view outName(OUTLINE.data(), static_cast<std::size_t>(outNameLength));
  if (OPENOUTFILE(outName, OUTFNUM) != 0) {
    outline_put(0, kCantOpenOutFile);
    PROCESS_STOP_(1, kCantOpenOutFile);
  }

  if (STARTUPMSG[kStartupParamOffset] == 0) {
    outline_put(0, kTemplateMissing);
    write_outline();
    PRINTHELP();
    STOPME();
  }

  PRINTBANNER();
  PARSER(std::span(STARTUPMSG).subspan(kStartupParamOffset),
         static_cast<INT>(STARTUPLEN - kStartupParamOffset), TOKENTABLE, kSpecialChars, 0,
         kSeparatorChars, 1);
  ACTION();
  STOPME();
  STOP();
}

}  // namespace corveld
