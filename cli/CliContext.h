// What every torq-spi-cli command shares: where the library is, the operator whose questions are
// answered by flags, and the workbench the commands drive (the same core the window holds), with
// its log printed to stdout.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TerminalProgress.h"
#include "torq/devlib/InformationLog.h"
#include "torq/devlib/ProgramDirectory.h"
#include "torq/devlib/Seams.h"
#include "torq/workflow/DeviceSession.h"
#include "torq/workflow/Timer.h"
#include "torq/workflow/Workbench.h"

namespace torq::cli {

// How a command ended, the same for every command (the manual page and --help list them).
enum ExitCode {
    kSuccess = 0,
    kFailed = 1,    // a chip or verify failure: the chip did not pass, or is not the one expected
    kBadUsage = 2,  // usage or environment: bad arguments, no programmer, no library, a bad file
    kRefused = 3,   // refused: the home folder in use, a device that cannot be selected, --no
};

// The table of exit codes for --help and the manual page.
inline constexpr std::string_view kExitCodesHelp =
    "Exit codes: 0 pass; 1 a chip or verify failure; 2 usage or environment (bad arguments, no "
    "programmer, no library, a bad file); 3 refused (the home folder in use, a device that "
    "cannot be selected, a load or a replacement refused by --no).";

// Log lines are printed as they are written: to stdout, or to stderr when stdout carries JSON.
class PrintedLogView final : public LogView {
  public:
    void LineAdded(const std::string& line) override {
        TerminalProgress::ClearShown();
        *out << line << '\n' << std::flush;
    }
    void Reset(const std::vector<std::string>&) override {}
    std::ostream* out = &std::cout;
};

// Messages go to stderr. A question is answered by --yes / --no; without either, it is printed
// and counts as refused, and the command fails with it.
class CliOperator final : public Operator {
  public:
    Answer Respond(const OperatorMessage& message) override;
    std::optional<bool> yes;
    bool unanswered = false;
    bool declined = false;  // a question was answered No (Cancel) by --no
};

// The window's requests that mean something on the command line: the program must end.
class CliHost final : public WorkbenchHost {
  public:
    void EndProgram(bool) override { ended = true; }
    bool ended = false;
};

// The pump of the command line: nothing to process, but a long-running command (watch) looks at
// its interrupt flag here, between the transfers of an operation.
class CliPump final : public Pump {
  public:
    void ProcessPendingMessages() override {
        if (hook)
            hook();
    }
    std::function<void()> hook;
};

// What a command needs of the workbench.
enum class Needs {
    Library,     // the checked library only
    Selection,   // and unit 1's device from History.ini
    AnyDevice,   // a device, the first of the library when none is selected
    Programmer,  // the selected device and the programmer found and loaded
    ProgrammerAnyDevice,
};

struct CliContext {
    std::string command;  // the command given ("load", "pages set"), which names the lock's holder
    std::optional<std::filesystem::path> home;
    // --simulate CHIP[,option=value...], up to four times (or CHIP*N): one simulated programmer
    // each, on one bus; none: the USB hardware.
    std::vector<std::string> simulate;
    CliOperator op;
    PrintedLogView stdoutView;
    // --json: stdout carries one JSON object per unit and nothing else; the lines a person
    // reads go to stderr.
    bool json = false;
    CliPump pump;
    ManualTimer watchTimer;
    ManualTimer flashTimer;
    CliHost host;
    std::optional<HomeLock> homeLock;  // taken before the workbench reads anything
    HomeAccess homeAccess = HomeAccess::Shared;
    std::unique_ptr<Workbench> bench;
    // The device commands (programmers, select, id, detect) work a device session of their own,
    // without the window's state; its log is printed as it is written.
    InformationLog sessionLog;
    std::unique_ptr<DeviceSession> session;

    ProgramDirectory Directories() const {
        return ProgramDirectory::Locate(home, ExecutableFolder());
    }
    // Where the lines a person reads go.
    std::ostream& Out() const { return json ? std::cerr : std::cout; }
    void SetJson(bool on) {
        json = on;
        stdoutView.out = &Out();
    }
};

inline constexpr std::string_view kUnansweredMessage =
    "a question was not answered: add --yes or --no";

// --yes / --no: how the questions of a command are answered.
struct AnswerFlags {
    bool yes = false;
    bool no = false;
};
void AddAnswerFlags(CLI::App* command, AnswerFlags& flags);
void ApplyAnswerFlags(CliContext& context, const AnswerFlags& flags);

// --json on a command that runs the chip: one object per unit on stdout.
void AddJsonFlag(CLI::App* command, bool& json);

// What a command's JSON objects say beyond the run's records: the file the image came from or
// went to and the image's checksum ("0x12345678"), where the records do not name them.
struct JsonDetails {
    std::string file;
    std::string fileChecksum;
};
// One JSON object per unit that ran (a line each, the production record's fields): verdict,
// device, chip ID, file and checksums, steps with result and seconds, the failing step and its
// line. A unit whose record was not written to the production record gets its times here.
// Nothing when the run did not start.
void PrintJsonResults(const CliContext& context, const RunResult& result,
                      const JsonDetails& details);

// --lot / --serial: what the production records of this command's runs carry (the options'
// lot and serial otherwise; "{n}" in the serial counts up within the lot). Not saved.
struct RecordFlags {
    std::optional<std::string> lot;
    std::optional<std::string> serial;
};
void AddRecordFlags(CLI::App* command, RecordFlags& flags);
void ApplyRecordFlags(Workbench& bench, const RecordFlags& flags);

// --units 1,3: the units whose socket 1 takes part in a run (every unit found when the text is
// empty), set as the plan's sockets. Returns 0, or kBadUsage with the reason printed.
int ChooseUnits(const Workbench& bench, const std::string& units, RunPlan& plan);
// Each unit's verdict of a gang run, one line each ("Unit 2: Fail [Verify]"); nothing for a run
// of unit 1 alone.
void PrintUnitVerdicts(const RunResult& result, std::ostream& out);

inline constexpr std::string_view kNoProgrammerMessage = "no programmer connected";

// Opens the workbench with the programmer for a run; no programmer found is an environment
// error. Returns 0, or the exit code (the reason printed).
int OpenForRun(CliContext& context);
// Runs a plan, with the progress line on stderr when ShowsProgress.
RunResult RunPlanned(CliContext& context, const RunPlan& plan);
// A person watches: stderr is a terminal and stdout carries no JSON.
bool ShowsProgress(const CliContext& context);
// How a run ended, as an exit code, with the reason when the chip was skipped.
int RunExitCode(const RunResult& result);
// One operation as a step tile runs it: the identity check, the operation, the finished line
// and the verdict (a read also logs the checksum lines).
int SingleOperation(CliContext& context, Operation operation, bool checkId);
// The same on the workbench opened with the programmer.
int RunSingleOperation(CliContext& context, Operation operation, bool checkId);
// After an Execute All: each unit's verdict and "Pass" or "Fail" for a person, and with --json
// the units' objects.
void PrintRunVerdict(CliContext& context, const RunResult& result, const JsonDetails& details);

// Prints an error for the operator and gives the exit code.
int Fail(int code, std::string_view message);

// Makes the workbench and opens it as far as the command needs. Returns 0, or the exit code (the
// reason printed).
int OpenBench(CliContext& context, Needs needs);

// Makes a device session and opens it as far as the command needs, as OpenBench does for the
// workbench: the library, the options, unit 1's device, the programmer found and loaded. Returns
// 0, or the exit code (the reason printed).
int OpenSession(CliContext& context, Needs needs);

// A command that reads or writes the home folder's files (the buffer, Menu.ini, History.ini) or
// drives the programmer holds the folder for its whole run: readers share it; a command that
// writes the files or talks to the programmer (one process drives it at a time) holds it alone,
// and so does the window for its whole life. OpenBench takes it alone for the programmer's
// commands. Returns 0, or the exit code when another process holds the folder (the reason
// printed).
int LockHome(CliContext& context, HomeAccess access);

// Each group of commands adds its subcommands; the callback it sets stores the exit code.
void AddLibraryCommands(CLI::App& app, CliContext& context, int& exitCode);
void AddLinkCommands(CLI::App& app, CliContext& context, int& exitCode);
void AddOperationCommands(CLI::App& app, CliContext& context, int& exitCode);
void AddBufferCommands(CLI::App& app, CliContext& context, int& exitCode);
void AddWatchCommand(CLI::App& app, CliContext& context, int& exitCode);
void AddRecordCommands(CLI::App& app, CliContext& context, int& exitCode);
void AddOneShotCommands(CLI::App& app, CliContext& context, int& exitCode);
// __complete, hidden: the shell completion's candidates for the words typed so far.
void AddCompleteCommand(CLI::App& app, CliContext& context, int& exitCode);

}  // namespace torq::cli
