// What a name search tells whoever works ahead of it: the subvolume whose
// files it is about to deliver, which subvolumes come after it, and each
// file it delivers. The search knows nothing of what is done with it; the
// read-ahead's plan is what the system connects to it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "guardian/listing.h"

namespace guardian::detail {

// A search of disk files entering a subvolume.
struct SubvolumeEntered {
  std::string_view path;     // the subvolume's host directory
  const Listing* listing;    // its listing, never null
  std::size_t from = 0;      // the first entry the search may still deliver
  std::string_view pattern;  // the file part of the search's pattern, upper case
};

// The subvolumes that the search walking subvolumes beside a file search
// (a run usually has one, and one file search for each subvolume it
// delivers) enters next: their host directories, at most count of them, in
// the order it enters them; none when there is no such search.
class UpcomingSubvolumes {
 public:
  virtual std::vector<std::string> next(std::size_t count) const = 0;

 protected:
  UpcomingSubvolumes() = default;
  UpcomingSubvolumes(const UpcomingSubvolumes&) = default;
  UpcomingSubvolumes& operator=(const UpcomingSubvolumes&) = default;
  ~UpcomingSubvolumes() = default;
};

struct SearchHooks {
  // A file search enters a subvolume: whether the hook follows it there, and
  // wants to hear of each file it delivers.
  bool (*entered)(const SubvolumeEntered& subvolume, const UpcomingSubvolumes& upcoming) = nullptr;
  // A followed search delivers the file entry of directory dir.
  void (*delivered)(std::string_view dir, const ImageEntry& entry) = nullptr;
};

}  // namespace guardian::detail
