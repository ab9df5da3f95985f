#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "TestSupport.h"

namespace torq {
namespace {

class CliLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override { test::CopySampleLibrary(home.Path()); }
    test::CommandResult Run(const std::string& args) {
        return test::RunCommand(test::CliPath() + " --home " + home.Path().string() + " " + args);
    }
    test::TempDir home;
};

TEST_F(CliLibraryTest, ListsTheLibraryAndPrintsADevice) {
    const auto library = Run("library");
    ASSERT_EQ(library.exitCode, 0) << library.err;
    EXPECT_NE(library.out.find("Identity: TORQ-SPI"), std::string::npos);
    EXPECT_NE(library.out.find("Winbond:"), std::string::npos);

    const auto device = Run("device Winbond W25Q128FV");
    ASSERT_EQ(device.exitCode, 0) << device.err;
    EXPECT_NE(device.out.find("DeviceSize = 16777216 (0x1000000)"), std::string::npos);
    EXPECT_NE(device.out.find("NAME = W25Q128FV"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home / "Menu.ini"));  // looking a device up writes nothing
}

TEST_F(CliLibraryTest, BadUsageAndBadLibrariesExitWithTwo) {
    EXPECT_EQ(Run("device Winbond NoSuchChip").exitCode, 2);
    EXPECT_EQ(Run("frobnicate").exitCode, 2);
    test::TempDir empty;
    const auto refused =
        test::RunCommand(test::CliPath() + " --home " + empty.Path().string() + " library");
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("Device Library is incorrect ."), std::string::npos);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The shell completion asks the tool for the candidates of the last word (empty: '') after the
// words before it.
TEST_F(CliLibraryTest, CompletionOffersVerbsOptionsValuesAndLibraryNames) {
    struct Case {
        std::string words;
        std::vector<std::string> offered;
        std::vector<std::string> notOffered;
    };
    const Case cases[] = {
        {"wa", {"watch"}, {"load"}},
        {"''", {"library", "select", "load", "record"}, {"__complete", "--home"}},
        {"--", {"--home", "--simulate", "--version", "--help"}, {}},
        {"load --", {"--format", "--no-fill", "--yes", "--help"}, {"--home", "--format="}},
        {"load --format ''", {"auto", "bin", "intel", "motorola", "tektronix"}, {"s1"}},
        {"save --format=s", {"--format=s1", "--format=s2", "--format=s3"}, {"--format=bin"}},
        {"record list --verdict ''", {"pass", "fail", "stopped"}, {}},
        {"select ''", {"Winbond", "Macronix", "GigaDevice"}, {"W25Q64FV"}},
        {"select Winbond W25Q12", {"W25Q128FV", "W25Q128FW"}, {"W25Q64FV", "Winbond"}},
        {"device winbond W25X1", {"W25X10"}, {}},  // the vendor in any letter case
        {"select Winbond W25Q64FV ''", {}, {"W25Q64FV", "Winbond"}},
        {"record l", {"list"}, {"report"}},
        {"load ''", {":files"}, {}},
        {"--home ''", {":dirs"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const auto result = Run("__complete -- " + c.words);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const std::vector<std::string> lines = Lines(result.out);
        for (const std::string& word : c.offered)
            EXPECT_NE(std::find(lines.begin(), lines.end(), word), lines.end()) << word;
        for (const std::string& word : c.notOffered)
            EXPECT_EQ(std::find(lines.begin(), lines.end(), word), lines.end()) << word;
    }
}

// A --home typed on the line being completed names the library; one that holds none, or a
// foreign one, gives no names and no error (the build folder's own library is not read then).
TEST_F(CliLibraryTest, CompletionReadsTheLibraryOfATypedHomeAndStaysQuietWithoutOne) {
    const std::string cli = test::CliPath() + " __complete -- --home ";
    const auto typed = test::RunCommand(cli + home.Path().string() + " select Win");
    EXPECT_EQ(typed.out, "Winbond\n");

    test::TempDir empty;
    test::TempDir foreign;
    std::ofstream(foreign / "Select.ini") << "[Machine]\nType=SOMETHING-ELSE\n";
    for (const test::TempDir* folder : {&empty, &foreign}) {
        const auto none = test::RunCommand(cli + folder->Path().string() + " select ''");
        EXPECT_EQ(none.exitCode, 0);
        EXPECT_EQ(none.out, "");
        EXPECT_EQ(none.err, "");
    }
}

}  // namespace
}  // namespace torq
