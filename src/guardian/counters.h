// Counts of what the layer asked of the host and of the program's calls:
// tests show with them that a search lists each directory once, that every
// open is closed, and how often a search was started.
#pragma once

namespace guardian {

struct HostCounters {
  long directoryListings = 0;  // host directory reads
  long hostOpens = 0;          // host files opened (any purpose)
  long hostCloses = 0;
  long hostReads = 0;     // host read calls
  long fileOpens = 0;     // successful FILE_OPEN_ calls
  long fileCloses = 0;    // successful FILE_CLOSE_ calls
  long searchStarts = 0;  // FILENAME_FINDSTART_ calls
  long openFiles = 0;     // Guardian files open right now
};

}  // namespace guardian
