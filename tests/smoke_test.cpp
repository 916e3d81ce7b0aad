// A first end-to-end check that the kit and the binary work together.
#include <gtest/gtest.h>

#include "tests/builder.h"
#include "tests/run.h"

TEST(Smoke, MacBinaryTextPrintsItsDataFork)
{
    fx::Scratch dir;
    std::string f = dir.file("hello.bin", fx::macbinary("TEXT", "Hello\rWorld"));
    fx::Run r = fx::tovrik({f});
    // Each carriage return comes out as a newline, and "World", which ends without one, still gets
    // its own.
    EXPECT_EQ(r.out, "Hello\nWorld\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Smoke, HiDocument)
{
    fx::Scratch dir;
    std::string f = dir.file(
        "hi.bin", fx::macwrite_file(fx::macwrite({fx::plain("Hi\r"), fx::picture()})));
    fx::Run r = fx::tovrik({f});
    // The picture becomes one marker line in its place after the text, and leaving it out still
    // counts as success.
    EXPECT_EQ(r.out, "Hi\n### picture omitted!\n");
    EXPECT_EQ(r.status, 0);
}
