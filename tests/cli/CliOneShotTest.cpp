// write, read FILE and verify FILE on the simulated programmer: the chip's device found when
// needed, JSON results a program can parse, and one table of exit codes for every command.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "TestSupport.h"
#include "torq/devlib/HomeLock.h"
#include "torq/devlib/Ini.h"
#include "torq/devlib/ProgramDirectory.h"

namespace torq {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each line of `out` must be one JSON object.
std::vector<QJsonObject> JsonObjects(const std::string& out) {
    std::vector<QJsonObject> objects;
    std::stringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        EXPECT_TRUE(document.isObject()) << line;
        objects.push_back(document.object());
    }
    return objects;
}

std::string Text(const QJsonObject& object, const char* key) {
    return object.value(key).toString().toStdString();
}

class CliOneShotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::CopySampleLibrary(home.Path());
        std::mt19937 random(7);
        image_.resize(6000);
        for (char& c : image_)
            c = static_cast<char>(random());
        image = home.Write("image.bin", image_);
    }
    test::CommandResult Run(const std::string& args) {
        return test::RunCommand(test::CliPath() + " --home " + home.Path().string() + " " + args);
    }
    // A W25X10 (128 KiB) on `units` simulated programmers, its content in chip.bin.
    std::string Chip(int units = 1) const {
        return "--simulate W25X10" + (units > 1 ? "*" + std::to_string(units) : std::string()) +
               ",file=" + (home / "chip.bin").string();
    }
    std::string RememberedType() const {
        return IniFile(home / "History.ini").ReadString("Device1", "Type");
    }
    test::TempDir home;
    fs::path image;
    std::string image_;
};

TEST_F(CliOneShotTest, WriteWithNoDeviceSelectedFindsTheChipProgramsAndVerifies) {
    const auto write = Run(Chip() + " write " + image.string());
    ASSERT_EQ(write.exitCode, 0) << write.out << write.err;
    std::size_t at = 0;
    for (const char* line : {"No device is selected: finding the chip's device",
                             "Selected: Winbond -> W25X10 "
                             "(detected)",
                             "Read ID : [0xEF3011] Pass", "Erase : Pass", "Blank Check : Pass",
                             "Program : Pass", "Verify : Pass", "Result : PASS", "\nPass\n"}) {
        const auto found = write.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << write.out;
        at = found;
    }
    EXPECT_EQ(RememberedType(), "W25X10");
    const std::string chip = test::ReadFile(home / "chip.bin");
    ASSERT_GE(chip.size(), image_.size());
    EXPECT_EQ(chip.substr(0, image_.size()), image_);
    EXPECT_EQ(chip.find_first_not_of('\xFF', image_.size()), std::string::npos);

    // The chip is the selected device now: nothing is searched for.
    const auto again = Run(Chip() + " write " + image.string());
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_FALSE(Has(again.out, "finding")) << again.out;

    // A chip that is not the selected device: its own device is found and selected.
    ASSERT_EQ(Run("select Winbond W25X20").exitCode, 0);
    const auto other = Run(Chip() + " write " + image.string() + " --no-verify");
    EXPECT_EQ(other.exitCode, 0) << other.out << other.err;
    EXPECT_TRUE(Has(other.out, "The chip is not the selected device Winbond W25X20")) << other.out;
    EXPECT_TRUE(Has(other.out, "Selected: Winbond -> W25X10 (detected)")) << other.out;
    EXPECT_FALSE(Has(other.out, "Start [Verify]")) << other.out;
    EXPECT_EQ(RememberedType(), "W25X10");

    // --chip takes the device named, without a search; the identity check then fails the chip.
    const auto forced = Run(Chip() + " write " + image.string() + " --chip winbond:w25x20");
    EXPECT_EQ(forced.exitCode, 1) << forced.out << forced.err;
    EXPECT_TRUE(Has(forced.out, "Selected: Winbond -> W25X20\n")) << forced.out;
    EXPECT_FALSE(Has(forced.out, "Start [Erase]")) << forced.out;
}

TEST_F(CliOneShotTest, ReadSavesAFileThatLoadsBackToTheSameChecksumAndVerifyFindsAFlippedByte) {
    ASSERT_EQ(Run(Chip() + " write " + image.string()).exitCode, 0);
    const fs::path hex = home / "out.hex";
    const auto read = Run(Chip() + " read " + hex.string());
    ASSERT_EQ(read.exitCode, 0) << read.out << read.err;
    const auto ic = read.out.find("IC checksum=0x");
    ASSERT_NE(ic, std::string::npos) << read.out;
    const std::string readSum = read.out.substr(ic + 14, 8);
    EXPECT_EQ(test::ReadFile(hex).rfind(":00000001FF", std::string::npos) != std::string::npos,
              true);

    // A file that is there is replaced only on --yes, before the chip is read.
    const auto kept = Run(Chip() + " read " + hex.string());
    EXPECT_EQ(kept.exitCode, 2);
    EXPECT_FALSE(Has(kept.out, "Start")) << kept.out;

    // Loaded back (the buffer forgotten first), the hex file gives the chip's checksum.
    std::ofstream(home / "output.tmp", std::ios::trunc);
    ASSERT_EQ(Run("load " + hex.string() + " --yes").exitCode, 0);
    const auto checksum = Run("checksum");
    EXPECT_TRUE(Has(checksum.out, "IC checksum=0x" + readSum)) << checksum.out << readSum;

    EXPECT_EQ(Run(Chip() + " verify " + image.string()).exitCode, 0);
    {
        std::fstream chip(home / "chip.bin", std::ios::in | std::ios::out | std::ios::binary);
        chip.seekp(1234);
        chip.put(static_cast<char>(~image_[1234]));
    }
    const auto verify = Run(Chip() + " verify " + image.string() + " --json");
    EXPECT_EQ(verify.exitCode, 1) << verify.err;
    const auto objects = JsonObjects(verify.out);
    ASSERT_EQ(objects.size(), 1u) << verify.out;
    EXPECT_EQ(Text(objects[0], "verdict"), "FAIL");
    EXPECT_EQ(Text(objects[0], "failing_step"), "Verify");
    EXPECT_FALSE(Text(objects[0], "failing_line").empty());
    EXPECT_EQ(Text(objects[0], "ic_checksum"), "");
    // Verify programs nothing: the flipped byte is still there.
    EXPECT_EQ(test::ReadFile(home / "chip.bin")[1234], static_cast<char>(~image_[1234]));
}

// --json: stdout holds one object per unit and nothing else; the log goes to stderr.
TEST_F(CliOneShotTest, JsonGivesOneObjectPerUnitAndKeepsTheLogOnStandardError) {
    const auto write =
        Run(Chip(3) + " write " + image.string() + " --json --lot L7 --serial SN-{n}");
    ASSERT_EQ(write.exitCode, 0) << write.out << write.err;
    const auto objects = JsonObjects(write.out);
    ASSERT_EQ(objects.size(), 3u) << write.out;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject& unit = objects[static_cast<std::size_t>(i)];
        EXPECT_EQ(unit.value("unit").toInt(), i + 1);
        EXPECT_EQ(Text(unit, "verdict"), "PASS");
        EXPECT_EQ(Text(unit, "type"), "W25X10");
        EXPECT_EQ(Text(unit, "chip_id"), "EF3011");
        EXPECT_EQ(Text(unit, "work_file"), image.string());
        EXPECT_FALSE(Text(unit, "file_checksum").empty());
        EXPECT_EQ(Text(unit, "ic_checksum"), Text(unit, "file_checksum"));
        const QJsonArray steps = unit.value("steps").toArray();
        ASSERT_EQ(steps.size(), 4);
        EXPECT_EQ(steps[0].toObject().value("step").toString(), "Erase");
        EXPECT_EQ(steps[3].toObject().value("result").toString(), "Pass");
        EXPECT_TRUE(steps[3].toObject().value("seconds").isDouble());
        EXPECT_EQ(Text(unit, "lot"), "L7");
        EXPECT_EQ(unit.value("id").toInt() > 0, true);  // in the production record too
    }
    // Each unit's record got a serial of its own.
    std::set<std::string> serials;
    for (const QJsonObject& unit : objects)
        serials.insert(Text(unit, "serial"));
    EXPECT_EQ(serials, (std::set<std::string>{"SN-1", "SN-2", "SN-3"}));
    EXPECT_TRUE(Has(write.err, "Result : PASS")) << write.err;
    EXPECT_FALSE(Has(write.out, "Result : PASS"));

    const auto read = Run(Chip() + " read --json");
    ASSERT_EQ(read.exitCode, 0) << read.err;
    const auto readObjects = JsonObjects(read.out);
    ASSERT_EQ(readObjects.size(), 1u) << read.out;
    EXPECT_EQ(Text(readObjects[0], "verdict"), "PASS");
    EXPECT_FALSE(Text(readObjects[0], "ic_checksum").empty());
    // A read writes no production record; its object still says when and where.
    EXPECT_FALSE(Text(readObjects[0], "time_utc").empty());
    EXPECT_FALSE(Text(readObjects[0], "station").empty());

    const auto run = Run(Chip(2) + " run erase,blank --json");
    EXPECT_EQ(JsonObjects(run.out).size(), 2u) << run.out;

    const auto detect = Run(Chip() + " detect --json");
    ASSERT_EQ(detect.exitCode, 0) << detect.err;
    const auto found = JsonObjects(detect.out);
    ASSERT_EQ(found.size(), 1u) << detect.out;
    EXPECT_EQ(Text(found[0], "type"), "W25X10");
    EXPECT_EQ(Text(found[0], "verdict"), "PASS");

    // No progress line on a pipe: nothing is redrawn with a carriage return.
    EXPECT_FALSE(Has(write.err, "\r"));
}

// On a terminal the long steps show their bytes, rate and time left; with --json never.
TEST_F(CliOneShotTest, ProgressIsShownOnATerminalOnly) {
    const auto onTerminal = [&](const std::string& args) {
        // script(1) gives the command a terminal; its output file is not wanted.
        return test::RunCommand("script -qec \"" + test::CliPath() + " --home " +
                                home.Path().string() + " " + args + "\" /dev/null");
    };
    // A chip that takes its time, so that every step reports as it goes.
    const std::string slowChip = Chip() + ",realtime=1";
    const auto shown = onTerminal(slowChip + " write " + image.string());
    ASSERT_EQ(shown.exitCode, 0) << shown.out << shown.err;
    for (const char* part : {"\rErase  0:00 elapsed", "\rProgram  ", "\rVerify  ",
                             " KiB / 128.0 KiB  ", "/s  0:00 left"}) {
        EXPECT_TRUE(Has(shown.out, part)) << part << "\n" << shown.out;
    }
    // Each log line starts on a line of its own: the progress line is taken away first.
    EXPECT_FALSE(Has(shown.out, " left20")) << shown.out;

    const auto json = onTerminal(slowChip + " write " + image.string() + " --json");
    ASSERT_EQ(json.exitCode, 0) << json.out << json.err;
    EXPECT_FALSE(Has(json.out, "\rProgram")) << json.out;
}

// Every command ends with one of four codes: 0 pass, 1 a chip or verify failure, 2 usage or
// environment, 3 refused.
TEST_F(CliOneShotTest, EachExitCodeIsReachedAsTheTableSays) {
    ASSERT_EQ(Run(Chip() + " write " + image.string()).exitCode, 0);
    // W25X20 made unselectable: its device file gives no size.
    std::string w25x20 = test::ReadFile(home / "Ini" / "W25X20.ini");
    w25x20.replace(w25x20.find("max_address_Low=0x040000"), 24, "max_address_Low=0x");
    w25x20.replace(w25x20.find("max_address_Hi=0x00"), 19, "max_address_Hi=0x00");
    home.Write("Ini/W25X20.ini", w25x20);
    home.Write("exists.bin", "x");
    const std::string file = " " + image.string();
    struct Case {
        const char* name;
        std::string args;
        int exitCode;
    };
    const std::vector<Case> cases{
        {"write passes", Chip() + " write" + file, 0},
        {"verify passes", Chip() + " verify" + file, 0},
        {"read passes", Chip() + " read " + (home / "copy.s37").string(), 0},
        {"a format too small for the chip", Chip() + " read " + (home / "copy.s19").string(), 2},
        {"a chip that fails", Chip() + ",stall=0x42 write" + file, 1},
        {"no chip answers", "--simulate none write" + file, 1},
        {"no programmer", "write" + file, 2},
        {"no such file", Chip() + " write " + (home / "missing.bin").string(), 2},
        {"--chip without a colon", Chip() + " write" + file + " --chip W25X10", 2},
        {"--chip not in the library", Chip() + " verify" + file + " --chip Winbond:X", 2},
        {"a format the name does not tell", Chip() + " read " + (home / "out.img").string(), 2},
        {"an unknown option", Chip() + " write" + file + " --frobnicate", 2},
        {"a device that cannot be selected", Chip() + " write" + file + " --chip Winbond:W25X20",
         3},
        {"a file kept at --no", Chip() + " read " + (home / "exists.bin").string() + " --no", 3},
    };
    for (const Case& c : cases) {
        const auto result = Run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name << "\n" << result.out << result.err;
    }
    const auto dirs = ProgramDirectory::Portable(home.Path());
    std::string problem;
    const auto window = HomeLock::Acquire(dirs, "torq-spi", &problem);
    ASSERT_TRUE(window) << problem;
    EXPECT_EQ(Run(Chip() + " write" + file).exitCode, 3);  // the folder is in use

    const auto help = Run("--help");
    EXPECT_TRUE(Has(help.out, "Exit codes: 0 pass; 1 a chip or verify failure;")) << help.out;
}

}  // namespace
}  // namespace torq
