// The check that the host's table records have the sizes that the module's
// collectors were built for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "binding/module_state.h"

namespace kdwexport::entry {

using binding::LayoutMismatch;

// Compares the eleven tables in check order and adds each differing one to
// the mismatch list once. Answers the number of tables in the list.
int CheckTableLayouts();
const std::vector<LayoutMismatch>& Mismatches();

// Explains a refusal: that the host offers no exception translator, the
// table of differing record sizes, or the message that module and program
// are of different versions.
void ShowLoadRefusal();

// The refusal text of the table of sizes, as handed to the host's box.
std::string LayoutRefusalText();

}  // namespace kdwexport::entry
