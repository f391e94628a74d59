#pragma once
// A signed-in state whose service is the fake one on loopback, at "{fake}/api///" (the
// trailing "/" characters go), with the access token "old" and the refresh token "R".
#include <gtest/gtest.h>

#include "core/app_state.hpp"
#include "support/fake_service.hpp"
#include "support/temp_home.hpp"

namespace corvane::test {

class SignedIn : public ::testing::Test {
protected:
    TempHome home;
    FakeService service;
    AppState state{signed_in()};

private:
    Config signed_in() {
        Config c;
        c.api_url = service.url("/api///");
        c.access_token = "old";
        c.refresh_token = "R";
        return c;
    }
};

}  // namespace corvane::test
