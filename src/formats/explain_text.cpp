/*
 * Turns the scan result into the --explain text lines. Libraries that carry an explanation are
 * grouped into causes that share a reason and a subject. Each cause sums its programs and keeps up
 * to three first program names and a bounded set of distinct hints. Causes are stably sorted so
 * the one with the most programs comes first. Each cause gives one line plus its hint lines, then
 * come one line per unreadable cause, then the DLL explanation lines as they stand.
 */
#include "formats/explain_text.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "report/unreadable_advice.h"
#include "util/node_name.h"
#include "util/printable.h"

namespace corveld {

namespace {

// A cause keeps at most this many program names for its "(first: ...)" list; any further programs
// show only as ", ...".
constexpr std::size_t kFirstShown = 3;

struct Cause {
  // Its reason, subject, resolved name and text stand for every library later grouped into this
  // cause.
  const LibraryExplanation* first = nullptr;  // of its first library
  long programs = 0;
  // Cleared when a second library joins the cause; only a single library may be named whole on the
  // line.
  bool oneLibrary = true;
  std::vector<std::string> firstPrograms;
  std::vector<std::string> hints;
};

std::string programs_text(long count) {
  // For example, 1 gives "1 program binds " and 4 gives "4 programs bind ".
  return std::to_string(count) + (count == 1 ? " program binds " : " programs bind ");
}

std::string first_shown(const std::vector<std::string>& first, long count) {
  if (first.empty()) return {};
  std::string text = " (first: ";
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (i > 0) text += ", ";
    text += printable::shown(first[i]);
  }
  // Trace: names a, b, c with a count of 5 give " (first: a, b, c, ...)"; with a count of 3 the
  // list just closes with ")".
  text += count > static_cast<long>(first.size()) ? ", ...)" : ")";
  return text;
}

// "2 program files give error 48: what it means; next: what to do (first: ...)"
std::string unreadable_line(const UnreadableCause& cause) {
  const bool one = cause.programs == 1;
  std::string line = std::to_string(cause.programs) + (one ? " program file " : " program files ");
  // A wrong file code has no error number to show, so it gets its own wording.
  if (cause.status == ProgramStatus::kWrongCode) {
    line += one ? "has the wrong file code" : "have the wrong file code";
  } else {
    line += (one ? "gives error " : "give error ") + std::to_string(cause.error);
  }
  const UnreadableAdvice advice = unreadable_advice(cause.status, cause.error, cause.pakHint);
  line += ": ";
  line += advice.meaning;
  line += "; next: ";
  line += advice.next;
  return line + first_shown(cause.firstPrograms, cause.programs);
}

}  // namespace

std::vector<std::string> explanation_lines(const ScanResult& result) {
  const std::string& localNode = result.system.node;
  std::vector<Cause> causes;
  for (const LibraryEntry& library : result.libraries) {
    // Libraries with no explanation form no cause and are not counted.
    if (!library.explanation) continue;
    const LibraryExplanation& e = *library.explanation;
    // Only reason and subject are compared, so libraries with a different resolved name or text
    // take the first library's text.
    auto same = [&e](const Cause& c) {
      return c.first->reason == e.reason && c.first->subject == e.subject;
    };
    auto at = std::find_if(causes.begin(), causes.end(), same);
    if (at == causes.end()) {
      Cause cause;
      cause.first = &e;
      causes.push_back(std::move(cause));
      // The iterator is taken again after push_back, because a push_back may reallocate the vector
      // and invalidate earlier iterators.
      at = causes.end() - 1;
    } else {
      at->oneLibrary = false;
    }
    at->programs += library.programs;
    for (const std::string& name : library.firstPrograms) {
      // Names are taken in library order until three are held, so later libraries of a full cause
      // add none.
      if (at->firstPrograms.size() < kFirstShown) at->firstPrograms.push_back(name);
    }
    for (const std::string& hint : e.hints) {
      // Hints are deduplicated in the form they are shown in, after without_local_node, and are
      // capped at kMostHints per cause.
      const std::string shown(node_name::without_local_node(hint, localNode));
      if (at->hints.size() < LibraryExplanation::kMostHints &&
          std::find(at->hints.begin(), at->hints.end(), shown) == at->hints.end()) {
        at->hints.push_back(shown);
      }
    }
  }
  // Largest first; causes of as many programs in the order first bound.
  std::stable_sort(causes.begin(), causes.end(),
                   [](const Cause& a, const Cause& b) { return a.programs > b.programs; });
  std::vector<std::string> lines;
  for (const Cause& cause : causes) {
    const LibraryExplanation& e = *cause.first;
    // The library is named whole only when it is alone in its cause and its subject equals its
    // resolved name without the local node. Otherwise the subject is a node, volume or subvolume,
    // and a "libraries on/in" prefix goes before it.
    const bool wholeName =
        cause.oneLibrary && (e.subject == node_name::without_local_node(e.resolved, localNode));
    std::string line = programs_text(cause.programs);
    if (!wholeName) {
      // A missing node reads "libraries on NODE"; every other reason reads "libraries in ...".
      line += e.reason == reason_name(ExplainReason::kNodeNotInImage) ? "libraries on "
                                                                      : "libraries in ";
    }
    line += printable::shown(e.subject);
    line += ": " + printable::shown(e.text);
    line += first_shown(cause.firstPrograms, cause.programs);
    lines.push_back(std::move(line));
    // Hint lines go straight after their cause's line, indented by two spaces.
    for (const std::string& hint : cause.hints) lines.push_back("  hint: " + hint + " exists");
  }
  // Unreadable causes and DLL lines always follow every library cause, each in the order the
  // result holds them.
  for (const UnreadableCause& cause : result.unreadable) lines.push_back(unreadable_line(cause));
  for (const std::string& line : result.dllExplanations) lines.push_back(line);
  return lines;
}

}  // namespace corveld
