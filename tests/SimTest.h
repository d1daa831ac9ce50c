// Base fixture: a clean simulated Windows for each test, and a check that the
// test left no handle or memory block behind.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "win32/sim/sim.h"

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  void TearDown() override {
    for (const std::string& problem : sim::Problems()) ADD_FAILURE() << "simulated Windows: " << problem;
  }
};
