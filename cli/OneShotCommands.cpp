// write, read, verify: one command per job, as build farms and production lines want it. Each
// takes the chip's device from --chip, or keeps the selected one when the chip gives its ID, or
// finds it as Detect IC does and selects it; then it runs what the window's buttons run. Without
// FILE, read and verify work the buffer as the step tiles do.
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "BufferCommands.h"
#include "CliContext.h"
#include "torq/buffer/BufferFile.h"
#include "torq/devlib/RegularFile.h"
#include "torq/link/Identification.h"

namespace torq::cli {

namespace {

struct ChipOptions {
    std::string chip;  // --chip VENDOR:TYPE
    bool skipId = false;
    AnswerFlags answers;
    bool json = false;
    RecordFlags record;  // write and verify FILE, whose runs write production records
};

void AddChipOptions(CLI::App* command, ChipOptions& options) {
    command->add_option("--chip", options.chip,
                        "The chip's device as VENDOR:TYPE, instead of the selected one or the "
                        "one detected");
    command->add_flag("--skip-id", options.skipId, "Do not check the chip's ID first");
    AddAnswerFlags(command, options.answers);
    AddJsonFlag(command, options.json);
}

// The device for the chip in the socket: --chip's; or the selected one when the chip gives its
// ID; else the one whose ID the chip gives, found as Detect IC finds it. A device that changes
// is selected and remembered as `select` does (its buffer starts erased), and the command says
// so. Returns 0, or the exit code with the reason printed.
int ChooseDevice(CliContext& context, const ChipOptions& options) {
    Workbench& bench = *context.bench;
    DeviceSession& session = bench.Session();
    const bool remembered = session.SelectionRemembered();
    std::string vendor, type;
    if (!options.chip.empty()) {
        const auto colon = options.chip.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == options.chip.size())
            return Fail(kBadUsage, "--chip takes VENDOR:TYPE, not '" + options.chip + "'");
        const auto device =
            session.DeviceNamed(options.chip.substr(0, colon), options.chip.substr(colon + 1));
        if (!device) {
            return Fail(kBadUsage, "no type '" + options.chip.substr(colon + 1) + "' of vendor '" +
                                       options.chip.substr(0, colon) + "' in the library");
        }
        vendor = device->vendor;
        type = device->type;
    } else {
        if (remembered) {
            // The chip's ID on the Programmer side (the programmer powers it).
            if (session.ReadChipId(false))
                return kSuccess;
            context.Out() << "The chip is not the selected device " << session.Vendor() << ' '
                          << session.Type() << ": finding its device\n";
        } else {
            context.Out() << "No device is selected: finding the chip's device\n";
        }
        const DetectionResult found = session.Detect(DetectionRequest{});
        if (!found.found)
            return Fail(kFailed, "no device of the library gives the chip's ID");
        vendor = found.vendor;
        type = found.type;
    }
    if (remembered && session.IsSelected(vendor, type))
        return kSuccess;
    std::string problem;
    StageNotes notes;
    if (!session.SelectAndRemember(vendor, type, &problem, &notes))
        return Fail(notes.deviceFileMissing ? kBadUsage : kRefused, problem);
    // The workbench takes the new device as the next command would.
    if (!bench.OpenForCommand(false, &problem))
        return Fail(kBadUsage, problem);
    context.Out() << "Selected: " << session.Vendor() << " -> " << session.Type()
                  << (options.chip.empty() ? " (detected)" : "") << '\n';
    return kSuccess;
}

// The start every one-shot command shares: the home folder held, the programmer found, the
// chip's device chosen.
int OpenForChip(CliContext& context, const ChipOptions& options) {
    context.SetJson(options.json);
    ApplyAnswerFlags(context, options.answers);
    if (const int code = LockHome(context, HomeAccess::Exclusive); code != kSuccess)
        return code;
    if (const int code = OpenBench(context, Needs::ProgrammerAnyDevice); code != kSuccess)
        return code;
    if (context.bench->ProgrammerCount() == 0)
        return Fail(kBadUsage, kNoProgrammerMessage);
    return ChooseDevice(context, options);
}

// The image's checksum in the buffer ("0x12345678"), for the JSON objects; empty when the
// buffer cannot be read.
std::string BufferChecksumText(const CliContext& context) {
    const std::filesystem::path buffer = context.Directories().BufferFile();
    const std::uint64_t length = BufferFile(buffer).Length().value_or(0);
    const auto sum = length > 0 ? Checksum(buffer, length - 1, kErasedByte) : std::nullopt;
    return sum ? "0x" + ChecksumText(*sum) : std::string();
}

// Execute All of the Programmer tab with `steps` on every unit found, after FILE was loaded.
int RunImageSteps(CliContext& context, const ChipOptions& options, const std::string& file,
                  std::vector<Step> steps) {
    Workbench& bench = *context.bench;
    ApplyRecordFlags(bench, options.record);
    RunPlan plan = bench.PlanWithOptions(Bar::Programmer);
    plan.kind = RunKind::Steps;
    plan.identityCheck = !options.skipId;
    plan.steps = std::move(steps);
    if (const int code = ChooseUnits(bench, "", plan); code != kSuccess)
        return code;
    const RunResult result = RunPlanned(context, plan);
    PrintRunVerdict(context, result, {file, BufferChecksumText(context)});
    return RunExitCode(result);
}

// The start of write and verify FILE: the file checked first (one that cannot be loaded leaves
// the chip and the selection alone), the chip's device chosen, the file loaded for it.
int LoadForChip(CliContext& context, const ChipOptions& chip, const LoadOptions& load) {
    if (const int code = CheckFileToLoad(load.file); code != kSuccess)
        return code;
    if (const int code = OpenForChip(context, chip); code != kSuccess)
        return code;
    return LoadIntoBuffer(context, load);
}

struct WriteOptions {
    ChipOptions chip;
    LoadOptions load;
    bool noVerify = false;
    bool protect = false;
};

int Write(CliContext& context, const WriteOptions& options) {
    if (const int code = LoadForChip(context, options.chip, options.load); code != kSuccess)
        return code;
    std::vector<Step> steps = {Step::Erase, Step::Check, Step::Program};
    if (!options.noVerify)
        steps.push_back(Step::Verify);
    if (options.protect)
        steps.push_back(Step::Protect);
    return RunImageSteps(context, options.chip, options.load.file, std::move(steps));
}

struct VerifyOptions {
    ChipOptions chip;
    LoadOptions load;
};

// Without FILE: the step tile's operation on the buffer, on the selected device or --chip's.
int PlainOperation(CliContext& context, const ChipOptions& options, Operation operation) {
    if (options.chip.empty()) {
        context.SetJson(options.json);
        return SingleOperation(context, operation, !options.skipId);
    }
    if (const int code = OpenForChip(context, options); code != kSuccess)
        return code;
    return RunSingleOperation(context, operation, !options.skipId);
}

int Verify(CliContext& context, const VerifyOptions& options) {
    if (options.load.file.empty())
        return PlainOperation(context, options.chip, Operation::Verify);
    if (const int code = LoadForChip(context, options.chip, options.load); code != kSuccess)
        return code;
    return RunImageSteps(context, options.chip, options.load.file, {Step::Verify});
}

struct ReadOptions {
    ChipOptions chip;
    SaveOptions save;
};

// The save format a file's extension names; empty when it names none.
std::string FormatOfExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static const std::pair<const char*, const char*> kExtensions[] = {
        {".bin", "bin"}, {".hex", "intel"}, {".s19", "s1"},
        {".s28", "s2"},  {".s37", "s3"},    {".tek", "tektronix"},
    };
    for (const auto& [name, format] : kExtensions) {
        if (extension == name)
            return format;
    }
    return {};
}

int Read(CliContext& context, ReadOptions options) {
    if (options.save.file.empty())
        return PlainOperation(context, options.chip, Operation::Read);
    if (options.save.format.empty()) {
        options.save.format = FormatOfExtension(options.save.file);
        if (options.save.format.empty()) {
            return Fail(kBadUsage, "the format of " + options.save.file +
                                       " cannot be told from its name: give --format");
        }
    }
    // The file's question is asked before the chip is read, not after.
    std::error_code error;
    if (const auto kind = io::NonRegularKind(options.save.file))
        return Fail(kBadUsage, io::NotRegularFileText(options.save.file, *kind));
    if (std::filesystem::exists(options.save.file, error) && !options.chip.answers.yes) {
        return options.chip.answers.no
                   ? Fail(kRefused, options.save.file + " exists and --no keeps it")
                   : Fail(kBadUsage, options.save.file + " exists: add --yes to replace it");
    }
    if (const int code = OpenForChip(context, options.chip); code != kSuccess)
        return code;
    if (const auto refusal = WholeImageSaveRefusal(context, options.save))
        return Fail(kBadUsage, *refusal);
    Workbench& bench = *context.bench;
    RunPlan plan = bench.PlanWithOptions(Bar::Programmer);
    plan.kind = RunKind::Read;
    plan.identityCheck = !options.chip.skipId;
    RunResult result = RunPlanned(context, plan);
    int code = RunExitCode(result);
    if (code == kSuccess) {
        options.save.answers = options.chip.answers;
        code = SaveBuffer(context, options.save);
        if (code != kSuccess) {
            // The chip was read but the file was not written: the job did not pass.
            result.record.verdict = std::string(VerdictWord(Verdict::Fail));
            result.record.failingStep = "Save";
            result.record.failingLine = "the image was not saved to " + options.save.file;
        }
    }
    if (context.json)
        PrintJsonResults(context, result, {options.save.file, {}});
    return code;
}

}  // namespace

void AddOneShotCommands(CLI::App& app, CliContext& context, int& exitCode) {
    static WriteOptions write;
    auto* writeCommand = app.add_subcommand(
        "write",
        "Program FILE into the chip: find the chip's device when needed, load FILE, "
        "then erase, blank check, program and verify on every unit found");
    writeCommand->add_option("FILE", write.load.file, "The image to program")->required();
    writeCommand
        ->add_option("--format", write.load.format,
                     "auto, exe, com, bin, intel, motorola or tektronix (default auto)")
        ->check(CLI::IsMember(LoadFormatNames()));
    AddHexOption(writeCommand, "--dest", write.load.destination,
                 "Where the image starts in the chip (hexadecimal, default 0)");
    writeCommand->add_flag("--no-verify", write.noVerify, "Leave out the Verify step");
    writeCommand->add_flag("--protect", write.protect,
                           "Write the protection set on the parameter pages last");
    AddChipOptions(writeCommand, write.chip);
    AddRecordFlags(writeCommand, write.chip.record);
    writeCommand->callback([&] {
        write.load.answers = write.chip.answers;
        exitCode = Write(context, write);
    });

    static ReadOptions read;
    auto* readCommand = app.add_subcommand(
        "read",
        "Read the chip into the buffer; with FILE, find the chip's device when needed "
        "and save the whole image to FILE");
    readCommand->add_option("FILE", read.save.file,
                            "Where the image goes; its name's .bin, .hex, .s19, .s28, .s37 or "
                            ".tek tells the format");
    readCommand->add_option("--format", read.save.format, "bin, intel, s1, s2, s3 or tektronix")
        ->check(CLI::IsMember(SaveFormatNames()));
    AddChipOptions(readCommand, read.chip);
    readCommand->callback([&] { exitCode = Read(context, read); });

    static VerifyOptions verify;
    auto* verifyCommand = app.add_subcommand(
        "verify",
        "Compare the chip with the buffer; with FILE, find the chip's device when "
        "needed, load FILE and verify every unit found against it");
    verifyCommand->add_option("FILE", verify.load.file, "The image the chip must hold");
    verifyCommand
        ->add_option("--format", verify.load.format,
                     "auto, exe, com, bin, intel, motorola or tektronix (default auto)")
        ->check(CLI::IsMember(LoadFormatNames()));
    AddChipOptions(verifyCommand, verify.chip);
    AddRecordFlags(verifyCommand, verify.chip.record);
    verifyCommand->callback([&] {
        verify.load.answers = verify.chip.answers;
        exitCode = Verify(context, verify);
    });
}

}  // namespace torq::cli
