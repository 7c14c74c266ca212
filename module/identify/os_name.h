// The shop computer's operating-system name for the INFO line.
#pragma once

namespace kdwexport::identify {

inline constexpr char kDefaultOsName[] = "Microsoft Windows";

// Fills `buffer` (100 bytes) with the operating-system name: the stored one,
// or one detected by the system report tool, or the default. Always 1.
int ReadOsName(char* buffer);

}  // namespace kdwexport::identify
