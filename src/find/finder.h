// The file finder: the disk files that match a template, in a two-level
// search (subvolumes, then the files in each).
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "guardian/guardian.h"

namespace corveld {

using guardian::INT;

constexpr INT INCLUDEZYQ = 1;  // search ZYQ subvolumes like any other
constexpr INT TEMPFILES = 2;   // accept a template without file ID; return #temp files

// The state of one search, owned by the caller (the scan driver's global
// FINDCONTEXT).
struct FindContext {
  INT FCEXTENDED = 0;
  INT FCSTATE = 0;
  INT FCOPTIONS = 0;
  INT FCOUTERID = 0;
  INT FCPREFIXLEN = 0;
  std::array<char, 30> FCPREFIX{};
  INT FCINNERID = 0;
  INT FCFILEIDLEN = 0;
  std::array<char, 10> FCFILEID{};
  INT FCTEMPLATELEN = 0;
  std::array<char, guardian::kMaxNameSize> FCTEMPLATE{};
};

INT ZRN_QSK_START_(FindContext& context, std::string_view pattern,
                   std::optional<INT> options = std::nullopt);
// Version entry: the same body as ZRN_QSK_START_.
INT K5830M11_QUICKSEEK101_30APR2010(FindContext& context, std::string_view pattern,
                                    std::optional<INT> options = std::nullopt);
// 0 with one matching file's name (at most name.size() bytes), its length and,
// when asked, its entity information; non-zero at the end of the search.
INT ZRN_QSK_NEXT_(FindContext& context, std::span<char> name, INT& nameLength,
                  guardian::TypeInfo* entityInfo = nullptr);
INT ZRN_QSK_FINISH_(FindContext& context);

// In place: "'" and "~" become "?", "+" and "-" become "*".
void ADJUSTTEMPLATE(std::span<char> text);

}  // namespace corveld
