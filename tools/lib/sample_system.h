// The sample system: node \DEMO (H06.25) with the volumes $SYSTEM, $DATA and
// $ZRN1 and the remote node \PROD, holding programs of file codes 100, 700 and
// 800 whose libraries are present, missing, remote or absent, damaged program
// files, a run of ZYQ subvolumes and a few hundred ordinary files.
#pragma once

#include <filesystem>

namespace corveld::tools {

void write_sample_system(const std::filesystem::path& root);

}  // namespace corveld::tools
