// The audit page's data: the scan's result as one JSON value that can stand
// inside a <script> element of the page (html.cpp writes the page).
#pragma once

#include <string>
#include <string_view>

#include "formats/scan_result.h"

namespace corveld {

// Appends the page's data to out: the run, the statistics, the libraries,
// the programs that bind them and the ones that could not be read.
void write_page_data(std::string& out, const ScanResult& result, std::string_view writtenAt);

// Replaces <, > and & from json[from] on by their JSON escapes, so that no
// name can end the script element or open markup; the JSON means the same.
void escape_for_script_element(std::string& json, std::size_t from = 0);

}  // namespace corveld
