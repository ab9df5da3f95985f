// load, save, checksum: the buffer of the selected device.
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "BufferCommands.h"
#include "CliContext.h"
#include "torq/buffer/BufferFile.h"
#include "torq/buffer/Load.h"
#include "torq/buffer/Save.h"
#include "torq/devlib/RegularFile.h"
#include "torq/devlib/Text.h"

namespace torq::cli {

namespace {

// The selected device (unit 1 in History.ini) and its size; 0 with the exit code when there is
// none to work with.
std::uint64_t SelectedDeviceSize(CliContext& context, int& exitCode) {
    exitCode = OpenBench(context, Needs::Selection);
    if (exitCode != kSuccess)
        return 0;
    const UnitState& unit = context.bench->UnitStates().Unit(1);
    const std::uint64_t size = context.bench->Record().deviceSize;
    if (size == 0) {
        exitCode = Fail(kBadUsage, "the selected device " + unit.vendor + " " + unit.type +
                                       " has no size in its device file");
    }
    return size;
}

const std::map<std::string, LoadFormat> kLoadFormats = {
    {"auto", LoadFormat::AutoDetect},        {"exe", LoadFormat::MsDosExe},
    {"com", LoadFormat::MsDosCom},           {"bin", LoadFormat::Binary},
    {"intel", LoadFormat::IntelHex},         {"motorola", LoadFormat::MotorolaHex},
    {"tektronix", LoadFormat::TektronixHex},
};

std::vector<std::string> NamesOf(const auto& map) {
    std::vector<std::string> names;
    for (const auto& [name, value] : map)
        names.push_back(name);
    return names;
}

const std::map<std::string, SaveFormat> kSaveFormats = {
    {"bin", SaveFormat::Binary},    {"intel", SaveFormat::IntelHex},
    {"s1", SaveFormat::MotorolaS1}, {"s2", SaveFormat::MotorolaS2},
    {"s3", SaveFormat::MotorolaS3}, {"tektronix", SaveFormat::TektronixHex},
};

}  // namespace

CLI::Option* AddHexOption(CLI::App* command, const char* name, HexOption& option,
                          const char* help) {
    return command->add_option(name, option.text, help)->check([](const std::string& text) {
        return ParseHex64(text) ? std::string() : "not a hexadecimal number: " + text;
    });
}

std::vector<std::string> LoadFormatNames() {
    return NamesOf(kLoadFormats);
}

std::vector<std::string> SaveFormatNames() {
    return NamesOf(kSaveFormats);
}

int CheckFileToLoad(const std::string& file) {
    std::error_code error;
    if (const auto kind = io::NonRegularKind(file))
        return Fail(kBadUsage, io::NotRegularFileText(file, *kind));
    if (!std::filesystem::is_regular_file(file, error))
        return Fail(kBadUsage, "no such file: " + file);
    return kSuccess;
}

int LoadIntoBuffer(CliContext& context, const LoadOptions& options) {
    const std::uint64_t deviceSize = context.bench->Record().deviceSize;
    if (const int code = CheckFileToLoad(options.file); code != kSuccess)
        return code;
    ApplyAnswerFlags(context, options.answers);
    Workbench& bench = *context.bench;
    bench.PrepareLoad(1, 1, options.file);
    const std::uint64_t fileLength = bench.LoadDialog().fileLength;
    LoadSettings settings;
    settings.format = kLoadFormats.at(options.format);
    // The dialog clamps addresses as they are typed; say so when a given value is clamped.
    const auto address = [](const HexOption& option, const char* name,
                            std::optional<std::string>& field, std::uint64_t last, const char* what,
                            auto normalise) {
        if (!option.Given())
            return;
        const std::string used = normalise(HexText(*option.Value(), 8));
        if (*option.Value() > last) {
            std::cerr << "note: " << name << " " << option.text << " lies beyond " << what << " "
                      << HexText(last, 8) << "; " << used << " is used\n";
        }
        field = used;
    };
    const std::uint64_t fileLast = fileLength == 0 ? 0 : fileLength - 1;
    const auto source = [&](std::string_view text) {
        return NormaliseSourceAddressText(text, fileLength);
    };
    address(options.sourceStart, "--src-start", settings.sourceStartText, fileLast,
            "the file's last byte", source);
    address(options.sourceEnd, "--src-end", settings.sourceEndText, fileLast,
            "the file's last byte", source);
    address(options.destination, "--dest", settings.destinationText, deviceSize - 1,
            "the device's last address", [&](std::string_view text) {
                return NormaliseDestinationAddressText(text, deviceSize);
            });
    if (options.fill.Given()) {
        if (*options.fill.Value() > 0xFF)
            return Fail(kBadUsage, "--fill takes one byte, 00 to FF: " + options.fill.text);
        settings.fillText = HexText(*options.fill.Value(), 2);
    }
    settings.fillUnused = !options.noFill;

    const LoadOutcome outcome = bench.LoadWithSettings(settings);
    if (outcome.end == LoadEnd::Abandoned || context.op.unanswered) {
        return Fail(kBadUsage, kUnansweredMessage);
    }
    if (outcome.end == LoadEnd::Loaded)
        return kSuccess;
    // Refused at the operator's No, or a file that cannot be loaded (the reason printed).
    return context.op.declined ? kRefused : kBadUsage;
}

std::optional<std::string> WholeImageSaveRefusal(const CliContext& context,
                                                 const SaveOptions& options) {
    const std::uint64_t deviceSize = context.bench->Record().deviceSize;
    const SaveFormat format = kSaveFormats.at(options.format);
    if (const auto name = CheckSaveName(options.file))
        return std::string(name->text);
    if (const auto range = CheckSaveRange(0, deviceSize - 1, format, deviceSize))
        return std::string(range->text) + " " + SaveSizeNote(format, deviceSize);
    return std::nullopt;
}

int SaveBuffer(CliContext& context, const SaveOptions& options) {
    const std::uint64_t deviceSize = context.bench->Record().deviceSize;
    ApplyAnswerFlags(context, options.answers);
    SaveDialogValues values = SaveDialogDefaults(deviceSize);
    values.name = options.file;
    values.format = kSaveFormats.at(options.format);
    if (options.start.Given())
        values.startText = HexText(*options.start.Value(), 10);
    if (options.end.Given())
        values.endText = HexText(*options.end.Value(), 10);
    const auto buffer = context.Directories().BufferFile();
    if (!BufferFile(buffer).Length())
        return Fail(kBadUsage, kBufferMissingMessage);
    const SaveOutcome outcome = SaveFromDialog(values, buffer, deviceSize, context.op);
    if (context.op.unanswered)
        return Fail(kBadUsage, kUnansweredMessage);
    if (outcome != SaveOutcome::Saved)
        return context.op.declined ? kRefused : kBadUsage;
    context.Out() << "Saved " << values.startText << " ... " << values.endText << " as "
                  << SaveFormatCaption(values.format) << " to " << values.name << '\n';
    return kSuccess;
}

namespace {

int RunLoad(CliContext& context, const LoadOptions& options) {
    if (const int code = LockHome(context, HomeAccess::Exclusive); code != kSuccess)
        return code;
    int exitCode = kSuccess;
    SelectedDeviceSize(context, exitCode);
    if (exitCode != kSuccess)
        return exitCode;
    return LoadIntoBuffer(context, options);
}

int RunSave(CliContext& context, const SaveOptions& options) {
    if (const int code = LockHome(context, HomeAccess::Shared); code != kSuccess)
        return code;
    int exitCode = kSuccess;
    SelectedDeviceSize(context, exitCode);
    if (exitCode != kSuccess)
        return exitCode;
    return SaveBuffer(context, options);
}

struct ChecksumOptions {
    HexOption start, end;
};

int RunChecksum(CliContext& context, const ChecksumOptions& options) {
    if (const int code = LockHome(context, HomeAccess::Shared); code != kSuccess)
        return code;
    int exitCode = kSuccess;
    const std::uint64_t deviceSize = SelectedDeviceSize(context, exitCode);
    if (exitCode != kSuccess)
        return exitCode;
    InformationLog& log = context.bench->Log();
    const auto buffer = context.Directories().BufferFile();
    if (!BufferFile(buffer).Length())
        return Fail(kBadUsage, kBufferMissingMessage);
    const std::uint64_t last = deviceSize - 1;
    if (!options.start.Given()) {
        const auto sum = Checksum(buffer, last, kErasedByte);
        if (!sum)
            return Fail(kBadUsage, "cannot read " + buffer.string());
        log.WriteInfoLine("IC checksum=0x" + ChecksumText(*sum));
        return kSuccess;
    }
    const std::uint64_t start = *options.start.Value(), end = *options.end.Value();
    if (start > end || end > last) {
        return Fail(kBadUsage, "the range must satisfy start <= end <= " + HexText(last, 8));
    }
    const auto sum = SumFileBytes(buffer, start, end - start + 1, kErasedByte);
    if (!sum)
        return Fail(kBadUsage, "cannot read " + buffer.string());
    log.WriteInfoLine("Checksum " + HexText(start, 8) + "-" + HexText(end, 8) + "=0x" +
                      ChecksumText(static_cast<std::uint32_t>(*sum)));
    return kSuccess;
}

}  // namespace

void AddBufferCommands(CLI::App& app, CliContext& context, int& exitCode) {
    static LoadOptions load;
    auto* loadCommand =
        app.add_subcommand("load", "Load a data file into the buffer of the selected device");
    loadCommand
        ->add_option("FILE", load.file, "Binary, executable, Intel HEX, Motorola or Tektronix file")
        ->required();
    loadCommand
        ->add_option("--format", load.format, "auto, exe, com, bin, intel, motorola or tektronix")
        ->check(CLI::IsMember(NamesOf(kLoadFormats)));
    AddHexOption(loadCommand, "--src-start", load.sourceStart,
                 "Source start (file offset, hexadecimal)");
    AddHexOption(loadCommand, "--src-end", load.sourceEnd, "Source end, inclusive (hexadecimal)");
    AddHexOption(loadCommand, "--dest", load.destination,
                 "Destination start in the buffer (hexadecimal)");
    auto* fill = AddHexOption(loadCommand, "--fill", load.fill,
                              "Fill the rest of the buffer with HH (default FF)");
    loadCommand->add_flag("--no-fill", load.noFill, "Keep the rest of the buffer as it is")
        ->excludes(fill);
    AddAnswerFlags(loadCommand, load.answers);
    loadCommand->callback([&] { exitCode = RunLoad(context, load); });

    static SaveOptions save;
    auto* saveCommand = app.add_subcommand("save", "Save a range of the buffer to a file");
    saveCommand->add_option("FILE", save.file, "Output file")->required();
    saveCommand->add_option("--format", save.format, "bin, intel, s1, s2, s3 or tektronix")
        ->required()
        ->check(CLI::IsMember(NamesOf(kSaveFormats)));
    AddHexOption(saveCommand, "--start", save.start, "First byte (hexadecimal, default 0)");
    AddHexOption(saveCommand, "--end", save.end,
                 "Last byte (hexadecimal, default the device's last)");
    AddAnswerFlags(saveCommand, save.answers);
    saveCommand->callback([&] { exitCode = RunSave(context, save); });

    static ChecksumOptions checksum;
    auto* checksumCommand =
        app.add_subcommand("checksum", "Print the checksum of the buffer or of a range");
    auto* start =
        AddHexOption(checksumCommand, "--start", checksum.start, "First byte (hexadecimal)");
    auto* end = AddHexOption(checksumCommand, "--end", checksum.end, "Last byte (hexadecimal)");
    start->needs(end);
    end->needs(start);
    checksumCommand->callback([&] { exitCode = RunChecksum(context, checksum); });
}

}  // namespace torq::cli
