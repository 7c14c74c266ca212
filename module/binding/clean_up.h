// Releasing host resources (the notice window, a file search, the FTP
// connection, a library, a file, a memory block) on every path.
#pragma once

#include <exception>
#include <utility>

namespace kdwexport::binding {

// Runs `release` for a destructor. While an exception is leaving the scope,
// a failure of the release (a missing host service, already reported in its
// own box) is dropped: the exception on its way carries the run to the host.
// Otherwise the failure leaves the destructor like any other, so that a
// missing service ends the run where it is met. Destructors that use this
// are declared noexcept(false).
template <typename Release>
void ReleaseFromDestructor(Release&& release) {
  if (std::uncaught_exceptions() == 0) {
    release();
    return;
  }
  try {
    release();
  } catch (const std::exception&) {
  }
}

// A release at the step where the run makes it (Run), or when the scope is
// left before that step.

template <typename Release>
class CleanUp {
 public:
  explicit CleanUp(Release release) : release_(std::move(release)) {}
  ~CleanUp() noexcept(false) {
    if (pending_) ReleaseFromDestructor(release_);
  }
  CleanUp(const CleanUp&) = delete;
  CleanUp& operator=(const CleanUp&) = delete;

  // Gives up the release: the resource is in other hands now.
  void Dismiss() { pending_ = false; }

  // Releases now; the scope's end then does nothing.
  void Run() {
    if (!pending_) return;
    pending_ = false;
    release_();
  }

 private:
  Release release_;
  bool pending_ = true;
};

}  // namespace kdwexport::binding
