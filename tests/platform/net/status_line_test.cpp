/*
 * Checks that status_line joins a code with its standard reason phrase, or with a fixed unknown
 * marker when there is none.
 */
#include <gtest/gtest.h>

#include "platform/net/status_line.hpp"

namespace corvane::net {
namespace {

TEST(StatusLine, StandardPhraseOrUnknown) {
    EXPECT_EQ(status_line(404), "404 Not Found");
    EXPECT_EQ(status_line(500), "500 Internal Server Error");
    EXPECT_EQ(status_line(418), "418 I'm a teapot");
    EXPECT_EQ(status_line(599), "599 <unknown status code>");
}

}  // namespace
}  // namespace corvane::net
