// How the host library's service families offer their services: each family
// file provides its routines with VELDRA_PROVIDE_SERVICE, and
// VeldraServiceAddress answers them by ordinal. The routine's type is checked
// against the contract of module/contract/host_services.h at compile time.
#pragma once

#include "contract/host_services.h"

namespace veldra::hostlib {

// Records `address` as the routine of `ordinal` (at library load).
bool ProvideService(unsigned ordinal, void* address);

}  // namespace veldra::hostlib

#define VELDRA_PROVIDE_SERVICE(Name, routine)                                   \
  static const bool veldra_provided_##Name = ::veldra::hostlib::ProvideService( \
      ::veldra::host::ordinal::Name,                                            \
      reinterpret_cast<void*>(static_cast<::veldra::host::service_type::Name>(routine)))
