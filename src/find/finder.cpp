// The file finder. An outer platform search walks the subvolume-level names
// that match the template's prefix; for each subvolume an inner search walks
// its disk files that match the file-ID part. Between the two levels the
// finder passes over runs of ZYQ subvolumes, returns #temporary files on
// request, and filters extended templates exactly.
#include "find/finder.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "match/extwildcard.h"
#include "match/stringmatch.h"

namespace corveld {

using namespace guardian;

namespace {

constexpr INT kTrue = -1;
constexpr INT kDiskDevice = kDeviceDisk;
constexpr std::string_view kTempFilePattern = "*.#*";
constexpr std::string_view kZyqPattern = "*.ZYQ*";
// The highest subvolume name that begins with ZYQ: a search resumed after it
// has passed every ZYQ subvolume of the volume.
constexpr std::string_view kLastZyqSubvolume = "ZYQZZZZZ";
constexpr INT kResumeAfter = 1;  // FILENAME_FINDSTART_ options: start after a name
constexpr INT kNoSearch = 0;     // search ids are positive; 0 means none is open
constexpr std::size_t kMaxName = kMaxNameSize;
constexpr std::size_t kFileIdSize = sizeof(FindContext::FCFILEID);

bool matches(std::string_view name, std::string_view pattern) {
  return STRINGMATCH(name.data(), static_cast<INT>(name.size()), pattern.data(),
                     static_cast<INT>(pattern.size())) == kMatch;
}

INT start_search(FindContext& context, std::string_view pattern, std::optional<INT> options) {
  context.FCSTATE = 0;
  context.FCOPTIONS = options.value_or(0);
  if (pattern.size() > static_cast<std::size_t>(std::numeric_limits<INT>::max())) {
    return err::kInvalidName;  // far longer than any file name
  }
  const auto patternLength = static_cast<INT>(pattern.size());
  context.FCEXTENDED = ISEXTWILDCARD(pattern.data(), patternLength);
  const bool extended = context.FCEXTENDED != 0;

  INT error = extended ? TRANSLATEEXTWILDCARDS(pattern, context.FCTEMPLATE, context.FCTEMPLATELEN)
                       : FILENAME_RESOLVE_(pattern, context.FCTEMPLATE, context.FCTEMPLATELEN);
  if (error != 0) return error;
  const std::string_view fullTemplate = text_in(context.FCTEMPLATE, context.FCTEMPLATELEN);

  error =
      FILENAME_DECOMPOSE_(fullTemplate, context.FCPREFIX, context.FCPREFIXLEN, kLevelSubvolume, 2);
  if (error != 0) return error;
  if (context.FCPREFIXLEN == 0) return err::kMissingPart;
  if (extended) {
    ADJUSTTEMPLATE(
        std::span(context.FCPREFIX).first(text_in(context.FCPREFIX, context.FCPREFIXLEN).size()));
  }

  error = FILENAME_DECOMPOSE_(fullTemplate, context.FCFILEID, context.FCFILEIDLEN, kLevelFileId);
  if (error != 0) return error;
  if (context.FCFILEIDLEN == 0 && (context.FCOPTIONS & TEMPFILES) == 0) return err::kMissingPart;
  if (extended) {
    ADJUSTTEMPLATE(
        std::span(context.FCFILEID).first(text_in(context.FCFILEID, context.FCFILEIDLEN).size()));
  }
  return 0;
}

// A start that fails leaves a context without prefix, which yields no names.
INT start_or_clear(FindContext& context, std::string_view pattern, std::optional<INT> options) {
  const INT error = start_search(context, pattern, options);
  if (error != 0) context = FindContext{};
  return error;
}

void finish_inner(FindContext& context) {
  if (context.FCINNERID != kNoSearch) FILENAME_FINDFINISH_(context.FCINNERID);
  context.FCINNERID = kNoSearch;
}

void finish_outer(FindContext& context) {
  if (context.FCOUTERID != kNoSearch) FILENAME_FINDFINISH_(context.FCOUTERID);
  context.FCOUTERID = kNoSearch;
}

// Starts the outer search over the prefix; with startAfter, it resumes after
// that name. Its error ends the search.
INT start_outer(FindContext& context, std::string_view startAfter = {}) {
  FindStartOptions options;
  options.deviceType = kDiskDevice;
  if (!startAfter.empty()) {
    options.options = kResumeAfter;
    options.startAfter = startAfter;
  }
  context.FCOUTERID = kNoSearch;
  const INT error = FILENAME_FINDSTART_(context.FCOUTERID,
                                        text_in(context.FCPREFIX, context.FCPREFIXLEN), options);
  if (error != 0) finish_outer(context);
  return error;
}

// The end of the outer search ends everything: both searches are finished and
// the context is cleared.
INT end_search(FindContext& context, INT error) {
  finish_outer(context);
  finish_inner(context);
  context = FindContext{};
  return error != 0 ? error : err::kEndOfFile;
}

// Starts the inner search over the files of one subvolume: the subvolume's
// name, a dot and the file-ID part. A search that cannot be started leaves
// none active, and the next outer step follows.
void start_inner(FindContext& context, std::string_view subvolume) {
  context.FCINNERID = kNoSearch;
  const std::string_view fileId = text_in(context.FCFILEID, context.FCFILEIDLEN);
  std::array<char, kMaxName + 1 + kFileIdSize> pattern{};
  const std::size_t subvolumeLength = std::min(subvolume.size(), kMaxName);
  std::copy_n(subvolume.begin(), subvolumeLength, pattern.begin());
  pattern[subvolumeLength] = '.';
  std::copy(fileId.begin(), fileId.end(),
            pattern.begin() + static_cast<std::ptrdiff_t>(subvolumeLength + 1));
  FindStartOptions options;
  options.deviceType = kDiskDevice;
  if (FILENAME_FINDSTART_(context.FCINNERID,
                          std::string_view(pattern.data(), subvolumeLength + 1 + fileId.size()),
                          options) != 0) {
    finish_inner(context);
  }
}

bool wanted(const FindContext& context, std::string_view file) {
  if (context.FCEXTENDED == 0) return true;
  const std::string_view translated = text_in(context.FCTEMPLATE, context.FCTEMPLATELEN);
  return STRINGMATCHX(file.data(), static_cast<INT>(file.size()), translated.data(),
                      static_cast<INT>(translated.size()), std::nullopt, 1) == kMatch;
}

}  // namespace

void ADJUSTTEMPLATE(std::span<char> text) {
  for (char& c : text) {
    if (c == '\'' || c == '~') {
      c = '?';
    } else if (c == '+' || c == '-') {
      c = '*';
    }
  }
}

INT ZRN_QSK_START_(FindContext& context, std::string_view pattern, std::optional<INT> options) {
  return start_or_clear(context, pattern, options);
}

INT K5830M11_QUICKSEEK101_30APR2010(FindContext& context, std::string_view pattern,
                                    std::optional<INT> options) {
  return start_or_clear(context, pattern, options);
}

// Nothing calls the version entry; its name in the program file's symbol
// table tells the library's version. This reference keeps it in every link
// that contains the finder.
[[gnu::used]] static INT (*const kVersionEntry)(
    FindContext&, std::string_view, std::optional<INT>) = &K5830M11_QUICKSEEK101_30APR2010;

INT ZRN_QSK_NEXT_(FindContext& context, std::span<char> name, INT& nameLength,
                  TypeInfo* entityInfo) {
  // Every name fits 36 bytes; a smaller buffer is refused before the search
  // moves, so no name is consumed that the caller could not take.
  if (name.size() < kMaxName) return err::kBufferTooSmall;

  std::array<char, kMaxName> found{};
  INT foundLength = 0;
  TypeInfo info{};

  if (context.FCSTATE != kTrue) {
    // Never started, or its start failed, or its search has ended.
    if (context.FCPREFIXLEN <= 0) return err::kEndOfFile;
    context.FCSTATE = kTrue;
    if (const INT error = start_outer(context); error != 0) return end_search(context, error);
  }

  for (;;) {
    // Inner step: the next file of the current subvolume.
    if (context.FCINNERID != kNoSearch) {
      if (FILENAME_FINDNEXT_(context.FCINNERID, found, foundLength, &info) == 0) {
        if (wanted(context, text_in(found, foundLength))) break;
        continue;
      }
      finish_inner(context);
    }

    // Outer step: the next subvolume or two-part name.
    std::array<char, kMaxName> outer{};
    INT outerLength = 0;
    const INT error = FILENAME_FINDNEXT_(context.FCOUTERID, outer, outerLength, &info);
    if (error != 0) return end_search(context, error);
    const std::string_view subvolume = text_in(outer, outerLength);

    if ((context.FCOPTIONS & TEMPFILES) != 0 && context.FCFILEIDLEN == 0 &&
        matches(subvolume, kTempFilePattern)) {
      found = outer;
      foundLength = outerLength;
      break;
    }
    if ((context.FCOPTIONS & INCLUDEZYQ) == 0 && matches(subvolume, kZyqPattern)) {
      // Pass over the whole run of ZYQ subvolumes on this volume at once.
      // Should the edit fail, the search resumes after this one ZYQ name.
      finish_outer(context);
      FILENAME_EDIT_(outer, outerLength, kLastZyqSubvolume, kLevelSubvolume);
      if (const INT restart = start_outer(context, text_in(outer, outerLength)); restart != 0) {
        return end_search(context, restart);
      }
      continue;
    }
    start_inner(context, subvolume);
  }

  const std::string_view result = text_in(found, foundLength);
  std::copy(result.begin(), result.end(), name.begin());
  nameLength = static_cast<INT>(result.size());
  if (entityInfo != nullptr) *entityInfo = info;
  return 0;
}

INT ZRN_QSK_FINISH_(FindContext& context) {
  const INT outerError = FILENAME_FINDFINISH_(context.FCOUTERID);
  const INT innerError = FILENAME_FINDFINISH_(context.FCINNERID);
  context = FindContext{};
  const auto combined =
      static_cast<unsigned>(outerError) * 256U + static_cast<unsigned>(innerError);
  return static_cast<INT>(static_cast<std::uint16_t>(combined & 0xFFFFU));
}

}  // namespace corveld
