// No test reaches a comms service outside this machine: unless a test names one (and puts the
// old value back), the comms URL is refused, and the team chat's socket waits without dialling.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class NoOutsideComms : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("QRV_COMMS_URL", "off:", 1); }
};

// GoogleTest takes ownership of the environment.
[[maybe_unused]] const ::testing::Environment* const kRegistered =
    ::testing::AddGlobalTestEnvironment(new NoOutsideComms);

}  // namespace
