// Large system images for benchmarks: many volumes of subvolumes of files, a
// share of them program files of codes 100, 700 and 800 bound to libraries on
// a library volume, some of those libraries missing or on another node, and a
// run of ZYQ subvolumes on each volume.
//
// The image is a function of the shape alone (its seed included): the same
// shape writes the same tree, byte for byte, however many threads write it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace corveld::tools {

struct BenchShape {
  int volumes = 2;      // $DATA00, $DATA01, ...
  int subvolumes = 50;  // per volume: S0000, S0001, ...
  int files = 100;      // per subvolume: F0000000, F0000001, ...
  // Shares of the files, in percent: program files of each code; the rest
  // are data and EDIT files that the scan passes over.
  int percent100 = 10;
  int percent700 = 5;
  int percent800 = 25;
  // Shares of the programs, in percent: bound to no library, to a library
  // that does not exist, to a library on the other node, to a damaged header
  // (an error line in the report). The rest name a library that exists.
  int percentNoLibrary = 10;
  int percentMissing = 5;
  int percentRemote = 5;
  int percentBroken = 1;
  // Of the programs that name a library (present, missing or remote), the
  // share written as not executable (libraries in all but the flag): a
  // library such a file names has no status of its own.
  int percentNotExecutable = 0;
  int zyqSubvolumes = 0;  // per volume: ZYQ00000, ... (never searched)
  int zyqFiles = 4;       // files in each ZYQ subvolume
  int libraries = 400;    // distinct libraries that exist, on $LIBS
  int librarySubvolumes = 200;
  // DLLs in $SYSTEM.ZDLL (DLL00000, ...), each needing up to 3 of those
  // before it; with them every code 800 program needs 5 to 20 of them, one
  // program in 32 also one that no directory holds. 0: no dynamic segments,
  // the image of earlier shapes.
  int dlls = 0;
  std::uint64_t seed = 1;
  std::string os = "H06.25";  // system.conf's os: H and later inspect code 800
};

// What was written.
struct BenchSummary {
  long files = 0;  // disk files in the searched subvolumes (libraries included)
  long programs100 = 0;
  long programs700 = 0;
  long programs800 = 0;
  long zyqFiles = 0;   // files in ZYQ subvolumes
  long libraries = 0;  // library files written on $LIBS
  long dlls = 0;       // DLL files written in $SYSTEM.ZDLL (code 800, counted in programs800)
};

// Checks a shape: an empty string, or what is wrong with it.
std::string check_bench_shape(const BenchShape& shape);

// Writes the image at root, which must not exist yet. Throws
// std::runtime_error when a host call fails or the shape is invalid.
BenchSummary write_bench_image(const std::filesystem::path& root, const BenchShape& shape,
                               int threads = 1);

}  // namespace corveld::tools
