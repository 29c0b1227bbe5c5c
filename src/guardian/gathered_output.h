// Records for standard output ($ZHOME) gathered into large writes while a
// process runs and standard output is a pipe, a socket, a device that is no
// terminal (/dev/null) or a regular file. A terminal
// keeps one write per record: its reader watches, and BREAK is checked at
// each one.
//
// What was gathered goes out when the room is full, when the oldest record
// has waited about 100 ms (a reader of a pipe sees a long scan's lines
// soon), at every stop and close, and before anything of the run goes to
// standard error, so that a log of both keeps their order. While records
// wait, SIGINT and SIGTERM are deferred to the next record or progress
// point: the records before them go out, then the process dies of the
// signal as it would have; a second one gets its default action at once,
// and so does the first when the records could not go out within about a
// second (a reader that stalled). A pipe takes the records in writes of at
// most PIPE_BUF bytes that end with a record, which it takes whole: a
// reader never sees part of a record, whatever ends the process.
#pragma once

#include <string_view>

namespace guardian::detail {

// Gathers the records written to fd from now on when it is a pipe or a
// regular file; false (and nothing changes) when it is anything else.
bool start_gathering(int fd);

// Adds a record (its newline is added); writes what is gathered when it is
// due. The errno of a write that failed, now or before: after a refused
// write nothing more is written, as with one write per record. A write cut
// short at a full disk leaves a regular file ending with its last whole
// record.
int gather(std::string_view record);

// Writes what is gathered now; the errno as gather's.
int flush_gathered();

// At a point that the run passes often: writes records that have waited
// long enough, and dies of a signal that came meanwhile. A refused write is
// kept for the next gather or flush to tell.
void check_gathered();

// Writes what is gathered and gathers no more; the errno as gather's.
int stop_gathering();

}  // namespace guardian::detail
