// Checks on runs of the tovrik binary that several test files make.
#ifndef TOVRIK_TESTS_EXPECT_H
#define TOVRIK_TESTS_EXPECT_H

#include <gtest/gtest.h>

#include "tests/run.h"

namespace fx
{

// Expect got to have printed what want printed, on both outputs, and to
// have ended with the same status.
inline void
expect_same(const Run &got, const Run &want)
{
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    EXPECT_EQ(got.status, want.status);
}

} // namespace fx

#endif
