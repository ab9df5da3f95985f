#include "TerminalProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace torq::cli {

namespace {

std::string SizeText(double bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    else if (bytes < 1024.0 * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
    return text;
}

std::string DurationText(double seconds) {
    const auto whole = std::llround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace

std::string ElapsedText(Operation operation, double seconds, int units) {
    std::string text(OperationLogName(operation));
    if (units > 1)
        text += " (" + std::to_string(units) + " units)";
    return text + "  " + DurationText(std::floor(seconds)) + " elapsed";
}

std::string ProgressText(Operation operation, std::uint64_t done, std::uint64_t total,
                         double seconds, int units) {
    done = std::min(done, total);
    const bool blocks = ProgressUnitOf(operation) == ProgressUnit::Blocks;
    std::string text(OperationLogName(operation));
    if (units > 1)
        text += " (" + std::to_string(units) + " units)";
    text += "  ";
    text +=
        blocks ? std::to_string(done) + " / " + std::to_string(total) + " blocks"
               : SizeText(static_cast<double>(done)) + " / " + SizeText(static_cast<double>(total));
    text += "  " + std::to_string(total == 0 ? 100 : done * 100 / total) + "%";
    if (done > 0 && seconds > 0) {
        const double rate = static_cast<double>(done) / seconds;
        if (!blocks)
            text += "  " + SizeText(rate) + "/s";
        text += "  " + DurationText(static_cast<double>(total - done) / rate) + " left";
    }
    return text;
}

}  // namespace torq::cli
