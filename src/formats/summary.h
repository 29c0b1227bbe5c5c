// The run's header and summary as JSON objects, for the formats that write
// them (JSON Lines writes each as a record).
#pragma once

#include "formats/json_writer.h"
#include "formats/scan_result.h"

namespace corveld {

// {"type":"header",...}: the schema, the program, the system, the templates
// and the options.
void write_header(json::Writer& out, const ScanResult& result);

// {"type":"summary",...}: the counts per code and status, the libraries of
// listed programs, the changes, and the exit status.
void write_summary(json::Writer& out, const ScanResult& result);

}  // namespace corveld
