// read, verify, erase, blank, program, protect, unprotect, reset, run, pages: the device
// operations from the command line, run by the same sequencer as the window's buttons.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>

#include "CliContext.h"
#include "TerminalProgress.h"
#include "torq/devlib/ParameterPages.h"
#include "torq/devlib/Text.h"
#include "torq/workflow/Sequencer.h"

namespace torq::cli {

namespace {

// The step of a bar the command line names so (any letter case).
std::optional<Step> StepNamed(Bar bar, std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const StepRow& row : StepRowsOf(bar)) {
        if (lower == row.cliName || (!row.cliAlias.empty() && lower == row.cliAlias))
            return row.step;
    }
    return std::nullopt;
}

// The command-line names of a bar's steps, with `separator` between them; `changeable` keeps the
// steps whose box can change (true), the ones that always run (false), or every one (none).
std::string StepNames(Bar bar, std::string_view separator,
                      std::optional<bool> changeable = std::nullopt) {
    std::string names;
    for (const StepRow& row : StepRowsOf(bar)) {
        if (changeable && row.Changeable() != *changeable)
            continue;
        if (!names.empty())
            names += separator;
        names += row.cliName;
    }
    return names;
}

}  // namespace

int OpenForRun(CliContext& context) {
    if (const int code = OpenBench(context, Needs::Programmer); code != kSuccess)
        return code;
    if (context.bench->ProgrammerCount() == 0)
        return Fail(kBadUsage, kNoProgrammerMessage);
    return kSuccess;
}

RunResult RunPlanned(CliContext& context, const RunPlan& plan) {
    Workbench& bench = *context.bench;
    if (!ShowsProgress(context))
        return bench.Runs().Run(plan);
    TerminalProgress progress;
    bench.Runs().AddObserver(&progress);
    // The programmer's waits call the pump: the line's time goes on while nothing is counted.
    context.pump.hook = [&progress] { progress.Tick(); };
    const RunResult result = bench.Runs().Run(plan);
    context.pump.hook = nullptr;
    bench.Runs().RemoveObserver(&progress);
    return result;
}

bool ShowsProgress(const CliContext& context) {
    return !context.json && ::isatty(STDERR_FILENO) != 0;
}

int RunExitCode(const RunResult& result) {
    // Not started: the programmer did not open, or no production record could be written (the
    // reason has been printed).
    if (!result.ran)
        return kBadUsage;
    if (result.skipped > 0) {
        return Fail(kFailed,
                    "the chip in the socket is not the selected device (--skip-id runs anyway)");
    }
    return result.Pass() ? kSuccess : kFailed;
}

int SingleOperation(CliContext& context, Operation operation, bool checkId) {
    if (const int code = OpenForRun(context); code != kSuccess)
        return code;
    return RunSingleOperation(context, operation, checkId);
}

int RunSingleOperation(CliContext& context, Operation operation, bool checkId) {
    Workbench& bench = *context.bench;
    RunPlan plan = bench.PlanWithOptions(Bar::Programmer);
    plan.kind = operation == Operation::Read ? RunKind::Read : RunKind::Single;
    plan.operation = operation;
    plan.identityCheck = checkId;
    const RunResult result = RunPlanned(context, plan);
    if (context.json)
        PrintJsonResults(context, result, {});
    return RunExitCode(result);
}

namespace {

// Execute All on the Programmer tab (or the Emulator tab), with the steps given checked.
int RunSteps(CliContext& context, const std::string& list, bool checkId, bool emulator,
             const std::string& units, const RecordFlags& record, bool json) {
    context.SetJson(json);
    const Bar bar = emulator ? Bar::Emulator : Bar::Programmer;
    std::vector<Step> wanted;
    std::stringstream names(list);
    std::string name;
    while (std::getline(names, name, ',')) {
        if (name.empty())
            continue;
        const auto step = StepNamed(bar, name);
        if (!step)
            return Fail(kBadUsage, "unknown step '" + name + "' (" + StepNames(bar, ", ") + ")");
        wanted.push_back(*step);
    }
    if (wanted.empty())
        return Fail(kBadUsage, "no step given");
    if (const int code = OpenForRun(context); code != kSuccess)
        return code;
    Workbench& bench = *context.bench;
    ApplyRecordFlags(bench, record);
    RunPlan plan = bench.PlanWithOptions(bar);
    plan.kind = RunKind::Steps;
    plan.identityCheck = checkId;
    if (const int code = ChooseUnits(bench, units, plan); code != kSuccess)
        return code;
    for (const StepRow& row : StepRowsOf(bar)) {
        const bool asked = std::find(wanted.begin(), wanted.end(), row.step) != wanted.end();
        const bool always = !bench.StepChangeable(bar, row.step);
        if (asked || always)
            plan.steps.push_back(row.step);
        if (always && !asked)
            std::cerr << "note: the emulator always runs " << OperationLogName(*row.operation)
                      << '\n';
    }
    const RunResult result = RunPlanned(context, plan);
    PrintRunVerdict(context, result, {});
    return RunExitCode(result);
}

int Reset(CliContext& context, std::optional<int> milliseconds, bool low, bool high) {
    if (const int code = OpenForRun(context); code != kSuccess)
        return code;
    Workbench& bench = *context.bench;
    RunPlan plan = bench.PlanWithOptions(Bar::Emulator);
    plan.kind = RunKind::Single;
    plan.operation = Operation::Reset;
    plan.tile = Step::Reset;
    if (low || high) {
        Options level;
        level.resetNormalHigh = high;
        plan.resetIdleLevel = level.ResetIdleLevel();
    }
    if (milliseconds) {
        if (*milliseconds < 1 || *milliseconds > 0xFFFF)
            return Fail(kBadUsage, "--ms takes 1 to 65535");
        plan.resetPulseMs = static_cast<std::uint16_t>(*milliseconds);
    }
    return RunExitCode(RunPlanned(context, plan));
}

std::string ShownValue(const PageComponent& c) {
    switch (c.type) {
        case ComponentType::CheckBox:
            return c.checked ? "[x]" : "[ ]";
        case ComponentType::RadioGroup:
            return c.selectedIndex < 0
                       ? "(none)"
                       : std::to_string(c.selectedIndex) + " = " +
                             c.radioChoices[static_cast<std::size_t>(c.selectedIndex)];
        case ComponentType::ValueField:
            return c.text;
        default:
            return "";
    }
}

// The selected device's parameter pages, without a programmer.
int OpenPages(CliContext& context) {
    if (const int code = OpenBench(context, Needs::Selection); code != kSuccess)
        return code;
    if (!context.bench->BuildPagesForCommand()) {
        context.bench->Log().WriteInfoLine(kNoParameterLine);
        return kBadUsage;
    }
    return kSuccess;
}

int ShowPages(CliContext& context) {
    if (const int code = LockHome(context, HomeAccess::Shared); code != kSuccess)
        return code;
    if (const int code = OpenPages(context); code != kSuccess)
        return code;
    const ParameterPages& pages = context.bench->PremiumPages();
    for (std::size_t p = 0; p < pages.pages.size(); ++p) {
        std::cout << "Page " << p << ": " << pages.pages[p].caption << '\n';
        for (const auto& c : pages.pages[p].components) {
            std::cout << "  " << c.number << ' ';
            switch (c.type) {
                case ComponentType::CheckBox:
                    std::cout << "check box  " << c.caption;
                    break;
                case ComponentType::RadioGroup: {
                    std::cout << "radio group " << c.caption << " {";
                    for (std::size_t i = 0; i < c.radioChoices.size(); ++i)
                        std::cout << (i ? ", " : "") << i << ": " << c.radioChoices[i];
                    std::cout << '}';
                    break;
                }
                case ComponentType::ValueField:
                    // A field of an unknown value type has no label; its caption names it.
                    std::cout << "value      "
                              << (c.LabelText().empty() ? "(no label: " + c.caption + ")"
                                                        : c.LabelText());
                    break;
                case ComponentType::Explanation:
                    std::cout << "explanation";
                    for (const auto& line : c.explanationLines)
                        std::cout << "\n      " << line;
                    break;
                case ComponentType::None:
                    std::cout << "(unknown component)";
                    break;
            }
            const std::string value = ShownValue(c);
            if (!value.empty())
                std::cout << " = " << value;
            std::cout << '\n';
        }
    }
    return kSuccess;
}

// Sets one component's value the way its control would take it; a value the control would not
// accept is refused with the reason.
int SetPageValue(CliContext& context, int page, int component, const std::string& value) {
    if (const int code = LockHome(context, HomeAccess::Exclusive); code != kSuccess)
        return code;
    if (const int code = OpenPages(context); code != kSuccess)
        return code;
    if (const auto refusal = context.bench->StorePageValue(page, component, value))
        return Fail(kBadUsage, *refusal);
    const ParameterPages& pages = context.bench->PremiumPages();
    const PageComponent& c =
        pages.pages[static_cast<std::size_t>(page)].components[static_cast<std::size_t>(component)];
    std::cout << pages.pages[static_cast<std::size_t>(page)].caption << " / " << c.caption << " = "
              << ShownValue(c) << '\n';
    return kSuccess;
}

}  // namespace

void AddOperationCommands(CLI::App& app, CliContext& context, int& exitCode) {
    static bool skipId = false;
    static bool json = false;
    for (const OperationRow& row : kOperationRows) {
        // Read and Verify have their one-shot forms (read FILE, verify FILE) beside these.
        if (row.command.empty() || row.operation == Operation::Read ||
            row.operation == Operation::Verify) {
            continue;
        }
        auto* command = app.add_subcommand(std::string(row.command), std::string(row.help));
        command->add_flag("--skip-id", skipId, "Do not check the chip's ID first");
        const Operation operation = row.operation;
        command->callback([&context, &exitCode, operation] {
            exitCode = SingleOperation(context, operation, !skipId);
        });
    }

    auto* reset = app.add_subcommand("reset", "Pulse the target board's reset line");
    static std::optional<int> ms;
    static bool low = false, high = false;
    reset->add_option("--ms", ms, "Pulse length in milliseconds (default: the option, 500)");
    auto* lowFlag = reset->add_flag("--low", low, "The line idles low");
    reset->add_flag("--high", high, "The line idles high")->excludes(lowFlag);
    reset->callback([&] { exitCode = Reset(context, ms, low, high); });

    auto* run = app.add_subcommand(
        "run", "Execute All: the steps given, in the order " + StepNames(Bar::Programmer, ", "));
    static std::string steps;
    static bool emulator = false;
    static std::string units;
    run->add_option("STEPS", steps,
                    "Comma-separated: " + StepNames(Bar::Programmer, ",") +
                        " (with --emulator: " + StepNames(Bar::Emulator, ",", true) + "; " +
                        StepNames(Bar::Emulator, " and ", false) + " always run)")
        ->required();
    run->add_flag("--skip-id", skipId, "Do not check the chip's ID first");
    run->add_flag("--emulator", emulator, "Run the Emulator tab's steps");
    run->add_option("--units", units,
                    "Comma-separated unit numbers that take part (default: every unit found); "
                    "several units run at once");
    static RecordFlags record;
    AddRecordFlags(run, record);
    AddJsonFlag(run, json);
    run->callback(
        [&] { exitCode = RunSteps(context, steps, !skipId, emulator, units, record, json); });

    auto* pages =
        app.add_subcommand("pages", "The selected device's parameter pages and their values");
    auto* set = pages->add_subcommand("set", "Change one value and save Menu.ini");
    static int page = 0, component = 0;
    static std::string value;
    set->add_option("PAGE", page)->required();
    set->add_option("COMPONENT", component)->required();
    set->add_option("VALUE", value)->required();
    set->callback([&] { exitCode = SetPageValue(context, page, component, value); });
    pages->callback([&, set] {
        if (set->parsed())
            return;
        exitCode = ShowPages(context);
    });
}

}  // namespace torq::cli
