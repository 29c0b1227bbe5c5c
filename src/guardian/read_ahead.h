// Read-ahead of program headers: while the one thread of the process walks,
// matches and inspects, a few workers open the program files that a search
// is about to deliver and read their first bytes, so that the inspector's
// FILE_OPEN_ and READX find them ready.
//
// A file search feeds the host paths of the program files of a listing in
// the order it will deliver them, and says when it delivers each. Up to a
// fixed number of files from the one last delivered on are fetched, whatever
// the size of the image. FILE_OPEN_ of the file last delivered takes what
// was fetched: the descriptor, and the head as the file's read window. A
// file that was not fetched (the workers were not there yet, or the host had
// no descriptor to spare) is opened as it always was. The workers also list
// the next few subvolumes a search will walk; the layer's listing takes such
// a listing instead of reading the directory, unless the layer changed or
// forgot a directory after it was asked for.
//
// What the run sees is what a run without workers sees: a failed open gives
// its error at FILE_OPEN_; a failed read gives nothing ahead, and READX reads
// from the disk itself and meets the error there. A file changed between its
// fetch and its use shows as it was at the fetch, as a read window shows the
// bytes of its one read; the fetch comes after the listing that named the
// file, so what is seen is always a state the file was in during the run.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "guardian/guardian.h"
#include "guardian/read_window.h"

namespace guardian::detail {

// The number of concurrent reads; 1 (the default) reads nothing ahead.
void set_read_ahead_jobs(int jobs);

// Starts the workers unless they run; whether any run, so that fed files
// are fetched and listings asked for are read. False with one job, a host
// that reads from one thread only, too few descriptors to spare, or no
// thread to be had: the run then goes as with one job, and until the next
// reset the workers are not tried again.
bool read_ahead_ready();

// The directories at hostPaths will be listed next, in this order: workers
// list them ahead (the layer's listing takes what they read, unless a
// directory was changed or forgotten since). Those asked for before and not
// among them are no longer wanted.
void list_ahead(std::span<const std::string> hostPaths);

// The files of directory dir named hostNames will be delivered in this order,
// after any fed before.
void feed_read_ahead(std::string_view dir, std::span<const std::string_view> hostNames);

// The search has delivered dir/hostName: whatever was fed before it is no
// longer wanted.
void delivered(std::string_view dir, std::string_view hostName);

// What was fetched of a file.
struct FetchedFile {
  int openError = 0;  // host errno of the open; then there is no descriptor
  int fd = -1;
  std::optional<ReadWindow> window;  // the head, when it was read and is current
};

// Takes what was fetched of hostPath when it is the file last delivered;
// nothing when it was not fetched (the caller opens it itself).
std::optional<FetchedFile> take_fetched(const std::string& hostPath);

// Hands a read-only file's descriptor to the workers to close; false when
// the caller closes it itself.
bool close_in_background(int fd);

// Stops the workers and closes every descriptor they hold; nothing is read
// ahead until the next feed.
void reset_read_ahead();

}  // namespace guardian::detail
