#include <gtest/gtest.h>

#include "auth/auth.hpp"

using corvane::auth::parse_query;
using corvane::auth::urlencode;
using Map = std::map<std::string, std::string>;

TEST(ParseQuery, Table) {
    const struct {
        const char* target;
        Map expected;
    } cases[] = {
        {"/cb?access_token=a&refresh_token=r", {{"access_token", "a"}, {"refresh_token", "r"}}},
        {"/cb", {}},
        {"/cb?", {}},
        {"?a=1", {{"a", "1"}}},
        {"/cb?a=1&&b&c=&=d", {{"a", "1"}, {"c", ""}, {"", "d"}}},  // pieces without "=" skipped
        {"/cb?a=x=y", {{"a", "x=y"}}},                             // the value keeps later "="
        {"/cb?a=1&a=2", {{"a", "2"}}},                             // the last value wins
        {"/cb?a=b+c%2Bd", {{"a", "b c+d"}}},                       // "+" is a space, %2B a plus
        {"/cb?a=%41%6a%6A", {{"a", "Ajj"}}},                       // either case of hex digit
        {"/cb?a=100%", {{"a", "100%"}}},                           // "%" at the end stays
        {"/cb?a=%4", {{"a", "%4"}}},                               // too close to the end
        {"/cb?a=%zz%41", {{"a", "%zzA"}}},                         // not hex: stays, rest decoded
        {"/cb?a=%%41", {{"a", "%A"}}},
        {"/cb?a=%C3%BC", {{"a", "\xC3\xBC"}}},                // UTF-8 bytes
        {"/cb?a=%FF", {{"a", "\xEF\xBF\xBD"}}},               // invalid UTF-8 repaired
        {"/cb?access%5Ftoken=a", {{"access%5Ftoken", "a"}}},  // keys are not decoded
        {"/cb?a=1?b=2&c=3", {{"a", "1"}}},                    // a second "?" ends the query
        {"/cb?x=1&refresh_token=r?y", {{"x", "1"}, {"refresh_token", "r"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_query(c.target), c.expected) << c.target;
}

TEST(Urlencode, Table) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {" ", "%20"},
        {"/", "%2F"},
        {":", "%3A"},
        {"+&=?%#", "%2B%26%3D%3F%25%23"},
        {"http://127.0.0.1:4321/cb", "http%3A%2F%2F127.0.0.1%3A4321%2Fcb"},
        {"Büro PC", "B%C3%BCro%20PC"},
        {"\xff\x01", "%FF%01"},
    };
    for (auto [in, out] : cases) EXPECT_EQ(urlencode(in), out) << in;
}
