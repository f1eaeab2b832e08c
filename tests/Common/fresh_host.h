// Test fixture: every test starts from a fresh host (no console lines, scripts, recorded
// boxes or allocation faults left by an earlier test).
#pragma once

#include <gtest/gtest.h>

#include "host_testing.h"

class FreshHost : public ::testing::Test
{
protected:
  void SetUp() override { host::Reset(); }
  void TearDown() override { host::ClearAllocationFailure(); }
};
