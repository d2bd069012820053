#include "foundation/Uuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <mutex>

namespace lumvel {

std::wstring NewUuidString() {
  // Made on first use and kept for the life of the process; Boost seeds it
  // from its entropy source and sets the version and variant bits.
  static std::mutex generatorLock;
  static boost::uuids::random_generator_mt19937 generator;
  boost::uuids::uuid id;
  {
    std::lock_guard<std::mutex> hold(generatorLock);
    id = generator();
  }
  return boost::uuids::to_wstring(id);
}

}  // namespace lumvel
