/*
 * Splits text at newlines for write_line; a trailing newline adds no empty line.
 */
#include "formats/report_writer.h"

namespace corveld {

void LineSink::write_lines(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    write_line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace corveld
