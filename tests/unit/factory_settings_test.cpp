// The unit leaves the factory with the settings the configurator starts from.
#include <gtest/gtest.h>

#include "configurator/config.h"
#include "unit/simulated_unit.h"

namespace unittest {
namespace {

TEST(UnitFactorySettings, AreTheConfiguratorDefaults) {
  unit::SimulatedUnit u;
  EXPECT_EQ(u.KeyBounce(), DefaultConfig[kKeyBounce]);
  for (int b = 1; b <= 64; ++b) EXPECT_EQ(u.KeyAt(b), DefaultConfig[b]) << "button " << b;
}

}  // namespace
}  // namespace unittest
