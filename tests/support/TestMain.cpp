// The main of every test program: the environment each test runs in, then GoogleTest.
// Set here rather than through CTest so that a test program started by hand
// behaves exactly as under ctest.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("YMO_SOURCE_DIR", YMO_SOURCE_DIR, 1);
    setenv("YMO_BUILD_DIR", YMO_BUILD_DIR, 1);
    std::string extra = YMO_TEST_ENV;  // "NAME=value" entries separated by '\n'
    size_t start = 0;
    while (start < extra.size()) {
        size_t end = extra.find('\n', start);
        if (end == std::string::npos) end = extra.size();
        std::string entry = extra.substr(start, end - start);
        auto eq = entry.find('=');
        if (eq != std::string::npos)
            setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
        start = end + 1;
    }
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
