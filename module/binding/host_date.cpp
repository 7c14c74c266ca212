/*
 * Gets yesterday by having the host step its current date back.
 */
#include "binding/host_date.h"

#include "binding/host_binding.h"

namespace kdwexport::binding {

char* Yesterday(char* day) {
  hostsvc::Today(day);
  hostsvc::AddDays(day, -1);
  return day;
}

}  // namespace kdwexport::binding
