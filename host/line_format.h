// Formatting of the lines that the module writes through the host, faster
// than the C library and to the same bytes. An export file's lines are made
// of a few plain conversions (%s, %d, %lu, %.3f, widths and zero padding);
// the C library's general machinery, above all its exact printing of
// doubles, took more time than everything else the host does for a line.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace veldra::hostlib {

// Formats `format` with `args` into `out` (`room` bytes) exactly as
// vsnprintf does, and sets `length`; false, with `args` partly consumed and
// `out` undefined, when the format asks for anything beyond the plain
// conversions or the text does not fit: the caller then uses vsnprintf on a
// copy of its arguments.
//
// Plain conversions: %%, %c, %s, %d, %i, %u, %ld, %li, %lu and %f, with the
// flags '-' and '0', a width and a precision given as digits (precision for
// %s and %f only, at most 9 for %f). A null string, an infinite or NaN
// double, or one of 10^15 or more also go to vsnprintf. Where the build has
// no 128-bit integers, every %f does; on Windows, every line does.
bool FormatPlain(char* out, std::size_t room, const char* format, va_list args, std::size_t& length);

}  // namespace veldra::hostlib
