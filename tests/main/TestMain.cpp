// Every test program's entry. CTest runs one GoogleTest suite per process (a process costs far
// more to start and leave under the sanitizers than most tests take), so two things GoogleTest's
// own entry cannot say are said here: a run whose every selected test skipped exits 77, which
// CTest reports as skipped; and the tests that skipped inside a run that passed are appended to
// the file ORVALO_SKIP_LOG names, so the test script can list them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kAllSkipped = 77;

std::string skippedTests(const ::testing::UnitTest& unit)
{
    std::string names;
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const auto* suite = unit.GetTestSuite(s);
        for (int t = 0; t < suite->total_test_count(); ++t) {
            const auto* test = suite->GetTestInfo(t);
            if (test->should_run() && test->result()->Skipped()) {
                names.append(suite->name()).append(".").append(test->name()).append("\n");
            }
        }
    }
    return names;
}

void logSkipped(const std::string& names)
{
    const char* path = std::getenv("ORVALO_SKIP_LOG");
    if (path == nullptr || *path == '\0' || names.empty()) {
        return;
    }
    // One append of the whole text, so that programs running side by side do not interleave lines.
    if (std::FILE* file = std::fopen(path, "a")) {
        std::setvbuf(file, nullptr, _IOFBF, names.size() + 1);
        std::fwrite(names.data(), 1, names.size(), file);
        std::fclose(file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const auto& unit = *::testing::UnitTest::GetInstance();
    if (result != 0 || unit.skipped_test_count() == 0) {
        return result;
    }
    if (unit.successful_test_count() == 0) {
        return kAllSkipped;
    }
    logSkipped(skippedTests(unit));
    return 0;
}
