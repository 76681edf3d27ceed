// The QApplication exists before the first test object is built: fixtures hold
// widgets and actions as members.

#include <gtest/gtest.h>

#include "tests/platform/ui/UiTest.h"

namespace {

class AppEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { ymo::ui::test::app(); }
    void TearDown() override {
        delete ymo::ui::test::appInstance();
        ymo::ui::test::appInstance() = nullptr;
    }
};

[[maybe_unused]] ::testing::Environment* const kApp =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace
