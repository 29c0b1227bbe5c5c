// The main procedure, the startup message and the orderly stop.
#pragma once

#include <array>

#include "guardian/guardian.h"

namespace corveld {

using guardian::INT;

constexpr int kStartupMessageSize = 596;
// Byte offsets in the startup message.
constexpr int kStartupOutNameOffset = 42;
constexpr int kStartupParamOffset = 66;

// How the parameter text is split into tokens: no character forms a token of
// its own; only the comma separates like a blank.
constexpr std::array<char, 2> kSpecialChars = {' ', ' '};
constexpr std::array<char, 2> kSeparatorChars = {',', ' '};

extern std::array<char, kStartupMessageSize> STARTUPMSG;
extern INT STARTUPLEN;

// The process's entry point: every path ends in a stop.
[[noreturn]] void CORVELD();

// The startup-message procedure that INITIALIZER calls.
void GETSTARTUP(const INT* rucb, const void* passthru, const char* message, INT messageLength,
                const INT* match);

}  // namespace corveld
