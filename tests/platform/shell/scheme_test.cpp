#include <gtest/gtest.h>

#include "platform/shell/scheme.hpp"

using namespace corvane::shell;

TEST(Scheme, PageAddressesAreOnTheProgramsScheme) {
    EXPECT_EQ(page_address("index.html"), "corvane://localhost/index.html");
    EXPECT_EQ(page_address("index.html#ask=42"), "corvane://localhost/index.html#ask=42");
    // A leading slash on the page name is not doubled after the host.
    EXPECT_EQ(page_address("/index.html"), "corvane://localhost/index.html");
}

TEST(Scheme, OwnPagesAreExactlyThoseOnTheScheme) {
    EXPECT_TRUE(is_own_page("corvane://localhost/index.html"));
    EXPECT_TRUE(is_own_page("corvane://localhost/index.html#ask=1"));
    EXPECT_TRUE(is_own_page("corvane://localhost"));
    // The scheme matches ignoring case, but the host must be exactly localhost, so a prefix match
    // like "localhost.evil" is refused.
    EXPECT_TRUE(is_own_page("CORVANE://localhost/"));
    EXPECT_FALSE(is_own_page("corvane://localhost.evil/index.html"));
    EXPECT_FALSE(is_own_page("corvane://other/index.html"));
    EXPECT_FALSE(is_own_page("file:///tmp/index.html"));
    EXPECT_FALSE(is_own_page("http://127.0.0.1:1421/"));
    EXPECT_FALSE(is_own_page("about:blank"));
    EXPECT_FALSE(is_own_page(""));
#ifdef CORVANE_DEBUG_BUILD
    // Only debug builds accept the port-1420 development server, and port 1421 is refused even
    // then.
    EXPECT_TRUE(is_own_page("http://127.0.0.1:1420/"));
#else
    EXPECT_FALSE(is_own_page("http://127.0.0.1:1420/"));
#endif
}

TEST(Scheme, MimeTypesByExtension) {
    EXPECT_EQ(mime_type("/index.html"), "text/html");
    EXPECT_EQ(mime_type("/assets/index-DEyYn1Lo.js"), "text/javascript");
    EXPECT_EQ(mime_type("/assets/index-BEOmjGfY.css"), "text/css");
    EXPECT_EQ(mime_type("/a.svg"), "image/svg+xml");
    EXPECT_EQ(mime_type("/a.png"), "image/png");
    EXPECT_EQ(mime_type("/a.woff2"), "font/woff2");
    // The extension comes from the last path segment only, so ".js" in a folder name does not
    // count.
    EXPECT_EQ(mime_type("/dir.js/file"), "application/octet-stream");
    EXPECT_EQ(mime_type("/noext"), "application/octet-stream");
}

TEST(Scheme, NavigationStaysOnTheProgramsPages) {
    struct Case {
        const char* uri;
        const char* initial;
        Navigation verdict;
    };
    // The second field is the page first loaded. A file: page may reload itself but not go to
    // another file, and an empty initial page still allows the program's own scheme. Web and
    // mailto links go to the browser, while javascript:, data: and about: addresses are refused
    // outright.
    const Case cases[] = {
        {"corvane://localhost/index.html", "corvane://localhost/index.html", Navigation::allow},
        {"corvane://localhost/index.html#ask=3", "", Navigation::allow},
        {"file:///tmp/page.html", "file:///tmp/page.html", Navigation::allow},
        {"file:///tmp/other.html", "file:///tmp/page.html", Navigation::refuse},
        {"file:///home/user/dropped.png", "corvane://localhost/index.html", Navigation::refuse},
        {"https://corvane.space/app/automations", "corvane://localhost/index.html", Navigation::open_in_browser},
        {"http://example.test/", "corvane://localhost/index.html", Navigation::open_in_browser},
        {"mailto:a@b.test", "corvane://localhost/index.html", Navigation::open_in_browser},
        {"javascript:alert(1)", "corvane://localhost/index.html", Navigation::refuse},
        {"data:text/html,hi", "corvane://localhost/index.html", Navigation::refuse},
        {"about:blank", "corvane://localhost/index.html", Navigation::refuse},
    };
    for (const auto& c : cases) EXPECT_EQ(decide_navigation(c.uri, c.initial), c.verdict) << c.uri;
}
