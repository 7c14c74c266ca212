// The small file systems that tests mount for a full or read-only disk.
#pragma once

#include <sys/mount.h>

#include <filesystem>

namespace veldra::testing {

// Unmounts a test's file system. A program that still has a file or its
// current folder there keeps it busy (Wine's console and desktop helpers stay
// a few seconds after a Windows run): it is then detached at once and freed
// when the last of them lets go, so that no test leaves a mount behind.
inline void Unmount(const std::filesystem::path& folder) {
  if (::umount(folder.c_str()) != 0) ::umount2(folder.c_str(), MNT_DETACH);
}

}  // namespace veldra::testing
