// A progress line on stderr while a step runs, for a person at a terminal: the step, its bytes
// done of total, the rate and the time left; with several units, the unit furthest behind. Only
// shown when stderr is a terminal and stdout does not carry JSON (a pipe or a log file gets
// none).
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "torq/workflow/Sequencer.h"

namespace torq::cli {

// "Program  1.2 MiB / 2.0 MiB  60%  410.0 KiB/s  0:02 left" (an erase counts blocks: "Erase  3 /
// 32 blocks  9%  0:20 left"); the rate and the time left once some were done.
std::string ProgressText(Operation operation, std::uint64_t done, std::uint64_t total,
                         double seconds, int units);

// "Erase  0:03 elapsed": a step that has counted nothing yet (a whole-chip erase says nothing
// until it ends).
std::string ElapsedText(Operation operation, double seconds, int units);

class TerminalProgress final : public SequencerObserver {
  public:
    TerminalProgress() { active_ = this; }
    // Anything else printed to the terminal first takes the progress line away; the next
    // progress draws it again below.
    static void ClearShown() {
        if (active_ != nullptr)
            active_->Clear();
    }
    // Called while the programmer is waited for: the time goes on even when no bytes do.
    void Tick() {
        const auto now = Clock::now();
        if (!shownAt_ || now - *shownAt_ >= kRedrawInterval)
            Draw(now);
    }
    void StepStarted(Operation operation) override { Start(1, operation); }
    void StepProgress(Operation operation, std::uint64_t done, std::uint64_t total) override {
        Update(1, operation, done, total);
    }
    void StepEnded(Operation, bool) override { End(1); }
    void UnitStepStarted(int unit, Operation operation) override { Start(unit, operation); }
    void UnitStepProgress(int unit, Operation operation, std::uint64_t done,
                          std::uint64_t total) override {
        Update(unit, operation, done, total);
    }
    void UnitStepEnded(int unit, Operation, bool) override { End(unit); }
    void RunEnded(const RunResult&) override { Clear(); }
    ~TerminalProgress() override {
        Clear();
        if (active_ == this)
            active_ = nullptr;
    }
    TerminalProgress(const TerminalProgress&) = delete;
    TerminalProgress& operator=(const TerminalProgress&) = delete;

  private:
    using Clock = std::chrono::steady_clock;
    struct UnitStep {
        bool active = false;
        Operation operation = Operation::Read;
        Clock::time_point start;
        std::uint64_t done = 0, total = 0;
    };
    static constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

    UnitStep* At(int unit) {
        return unit >= 1 && unit <= static_cast<int>(steps_.size())
                   ? &steps_[static_cast<std::size_t>(unit - 1)]
                   : nullptr;
    }
    void Start(int unit, Operation operation) {
        if (UnitStep* step = At(unit))
            *step = UnitStep{true, operation, Clock::now(), 0, 0};
    }
    void Update(int unit, Operation operation, std::uint64_t done, std::uint64_t total) {
        UnitStep* step = At(unit);
        if (step == nullptr || total == 0)
            return;
        if (!step->active || step->operation != operation)
            Start(unit, operation);
        step->done = done;
        step->total = total;
        const auto now = Clock::now();
        if (shownAt_ && now - *shownAt_ < kRedrawInterval && done < total)
            return;
        Draw(now);
    }
    void End(int unit) {
        if (UnitStep* step = At(unit))
            step->active = false;
        bool any = false;
        for (const UnitStep& step : steps_)
            any = any || step.active;
        if (!any)
            Clear();
    }
    // The unit furthest behind stands for the run: its bytes, its rate and its time left.
    void Draw(Clock::time_point now) {
        const UnitStep* behind = nullptr;
        int units = 0;
        const auto share = [](const UnitStep& step) {
            return step.total == 0
                       ? 0.0
                       : static_cast<double>(step.done) / static_cast<double>(step.total);
        };
        for (const UnitStep& step : steps_) {
            if (!step.active)
                continue;
            ++units;
            if (behind == nullptr || share(step) < share(*behind))
                behind = &step;
        }
        if (behind == nullptr)
            return;
        const double seconds = std::chrono::duration<double>(now - behind->start).count();
        const std::string text = behind->total == 0 ? ElapsedText(behind->operation, seconds, units)
                                                    : ProgressText(behind->operation, behind->done,
                                                                   behind->total, seconds, units);
        std::fprintf(stderr, "\r%-*s", static_cast<int>(std::max(width_, text.size())),
                     text.c_str());
        std::fflush(stderr);
        width_ = text.size();
        shownAt_ = now;
    }
    void Clear() {
        if (width_ == 0)
            return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        std::fflush(stderr);
        width_ = 0;
        shownAt_.reset();
    }

    static inline TerminalProgress* active_ = nullptr;
    std::array<UnitStep, 4> steps_{};
    std::size_t width_ = 0;  // of the line shown; 0 when none is
    std::optional<Clock::time_point> shownAt_;
};

}  // namespace torq::cli
