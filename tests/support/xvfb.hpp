#pragma once
// An Xvfb server for one test program or fixture; sets DISPLAY while it lives.
#include <string>

#include "support/process.hpp"

namespace corvane::test {

class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    const std::string& display() const { return display_; }

private:
    Child server_;
    std::string display_;
};

}  // namespace corvane::test
