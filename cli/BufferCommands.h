// The buffer's load and save as the load and save commands run them, for the commands that load
// or save as one of their steps (write, verify FILE, read FILE).
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CliContext.h"
#include "torq/devlib/Text.h"

namespace torq::cli {

// Hexadecimal option values; nothing when the option was not given.
struct HexOption {
    std::string text;
    std::optional<std::uint64_t> Value() const { return ParseHex64(text); }
    bool Given() const { return !text.empty(); }
};

CLI::Option* AddHexOption(CLI::App* command, const char* name, HexOption& option, const char* help);

struct LoadOptions {
    std::string file;
    std::string format = "auto";
    HexOption sourceStart, sourceEnd, destination, fill;
    bool noFill = false;
    AnswerFlags answers;
};

struct SaveOptions {
    std::string file;
    std::string format;
    HexOption start, end;
    AnswerFlags answers;
};

// The --format names of load ("auto", "bin", "intel", ...) and of save ("bin", "intel", "s1",
// ...).
std::vector<std::string> LoadFormatNames();
std::vector<std::string> SaveFormatNames();

// A file that is not there or not a plain file: the reason printed, exit code 2.
int CheckFileToLoad(const std::string& file);
// Loads a file into the buffer of the workbench's device (opened), as the load dialog would.
// Returns 0, or the exit code with the reason printed.
int LoadIntoBuffer(CliContext& context, const LoadOptions& options);
// Why the whole image of the workbench's device cannot be saved to that file in that format (a
// name too short, a format too small for the device), asked before the chip is read.
std::optional<std::string> WholeImageSaveRefusal(const CliContext& context,
                                                 const SaveOptions& options);
// Saves a range of that buffer (the whole device by default) to a file, replacing it whole.
int SaveBuffer(CliContext& context, const SaveOptions& options);

}  // namespace torq::cli
