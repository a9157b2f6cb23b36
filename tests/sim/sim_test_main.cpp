/*
 * Runs the simulator tests, with an environment that stops the shared simulator afterwards.
 */
#include <gtest/gtest.h>

#include "sim_fixture.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new simtest::SimEnvironment);
    return RUN_ALL_TESTS();
}
