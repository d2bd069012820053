#pragma once

// Orders the statements on one shared connection against the operations
// that need the connection to themselves. Every statement holds a shared
// lease while it runs; an exclusive lease (switching the file, a transaction
// that must not take in other threads' statements) waits until no other
// lease is held and keeps new ones waiting until it ends. A thread that
// already holds a lease on the gate may take further ones without waiting
// (statement functions that call others); they add nothing to the outer one.

#include <condition_variable>
#include <mutex>

namespace lumvel {

class StatementGate {
 public:
  StatementGate() = default;
  StatementGate(const StatementGate&) = delete;
  StatementGate& operator=(const StatementGate&) = delete;

  enum class Mode { Shared, Exclusive };

  // A lease held for the lifetime of the object.
  class Lease {
   public:
    explicit Lease(StatementGate& gate, Mode mode = Mode::Shared);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

   private:
    friend class StatementGate;
    StatementGate& gate_;
    Lease* outer_;  // the lease this thread took before, on any gate
    Mode mode_;
    bool counted_;  // false for a lease nested in one of the same gate
  };

 private:
  bool HeldByThisThread() const;

  std::mutex mutex_;
  std::condition_variable idle_;
  int leases_ = 0;          // shared leases held
  bool exclusive_ = false;  // an exclusive lease is held or waiting
};

}  // namespace lumvel
