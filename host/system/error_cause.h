// The cause that the profile services report for a C library error number:
// one table for every system the host runs on.
#pragma once

#include <cerrno>

#include "contract/host_services.h"

namespace veldra::hostlib::system {

// The host::kCause... of a C library error number.
inline int CauseOfErrno(int error) {
  switch (error) {
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return host::kCauseDiskFull;
    case EROFS:
      return host::kCauseReadOnly;
    case EACCES:
    case EPERM:
      return host::kCauseNoPermission;
    case ENOENT:
    case ENOTDIR:
      return host::kCauseNotThere;
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
      return host::kCauseInUse;
    case EIO:
      return host::kCauseDiskError;
    default:
      return host::kCauseUnknown;
  }
}

}  // namespace veldra::hostlib::system
