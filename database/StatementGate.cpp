#include "database/StatementGate.h"

namespace lumvel {

namespace {
// Innermost lease of this thread; each lease links to the one it nests in.
thread_local StatementGate::Lease* tInnermostLease = nullptr;
}  // namespace

bool StatementGate::HeldByThisThread() const {
  for (const Lease* lease = tInnermostLease; lease != nullptr; lease = lease->outer_) {
    if (&lease->gate_ == this) return true;
  }
  return false;
}

StatementGate::Lease::Lease(StatementGate& gate, Mode mode)
    : gate_(gate), outer_(tInnermostLease), mode_(mode), counted_(!gate.HeldByThisThread()) {
  if (counted_) {
    // Only an outermost lease waits: an exclusive one that is waiting waits
    // in turn for this thread's outer lease.
    std::unique_lock<std::mutex> lock(gate_.mutex_);
    gate_.idle_.wait(lock, [this] { return !gate_.exclusive_; });
    if (mode_ == Mode::Exclusive) {
      gate_.exclusive_ = true;
      gate_.idle_.wait(lock, [this] { return gate_.leases_ == 0; });
    } else {
      ++gate_.leases_;
    }
  }
  tInnermostLease = this;
}

StatementGate::Lease::~Lease() {
  tInnermostLease = outer_;
  if (!counted_) return;
  std::lock_guard<std::mutex> lock(gate_.mutex_);
  if (mode_ == Mode::Exclusive) {
    gate_.exclusive_ = false;
    gate_.idle_.notify_all();
  } else if (--gate_.leases_ == 0) {
    gate_.idle_.notify_all();
  }
}

}  // namespace lumvel
