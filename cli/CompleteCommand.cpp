// __complete: the words a shell may put in place of the word being typed, found in the commands
// and options this tool has and in the device library it would read. The shell scripts in
// packaging/completion ask for them, so they never need a list of their own.
//
//   torq-spi-cli __complete -- WORD... CURRENT
//
// The words are those after the program name; the last is the one being completed (empty at a
// fresh word). One candidate a line. A line ":files" or ":dirs" alone asks the shell for file or
// folder names instead.
#include <CLI/CLI.hpp>

#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CliContext.h"
#include "torq/devlib/DeviceLibrary.h"

namespace torq::cli {

namespace {

constexpr std::string_view kFilesMarker = ":files";
constexpr std::string_view kDirsMarker = ":dirs";

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Commands hidden from --help (this one) and CLI11's option groups are not offered.
bool Offered(const CLI::App* command) {
    return !command->get_name().empty() && !command->get_group().empty();
}

const CLI::App* SubcommandNamed(const CLI::App* command, std::string_view name) {
    for (const CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; })) {
        if (Offered(sub) && sub->get_name() == name)
            return sub;
    }
    return nullptr;
}

// The options a word may name after this command: its own, and its parents' as far as CLI11
// falls through to them.
std::vector<const CLI::Option*> OptionsInReach(const CLI::App* command) {
    std::vector<const CLI::Option*> options;
    for (const CLI::App* at = command; at != nullptr; at = at->get_parent()) {
        for (const CLI::Option* option : at->get_options())
            options.push_back(option);
        if (!at->get_fallthrough())
            break;
    }
    return options;
}

// "--name" (without any "=value").
const CLI::Option* LongOptionNamed(const CLI::App* command, std::string_view word) {
    if (!StartsWith(word, "--"))
        return nullptr;
    const std::string_view name = word.substr(2);
    for (const CLI::Option* option : OptionsInReach(command)) {
        for (const std::string& longName : option->get_lnames()) {
            if (longName == name)
                return option;
        }
    }
    return nullptr;
}

bool TakesValue(const CLI::Option* option) {
    return option->get_type_size_max() > 0;
}

std::vector<const CLI::Option*> Positionals(const CLI::App* command) {
    std::vector<const CLI::Option*> positionals;
    for (const CLI::Option* option : command->get_options()) {
        if (!option->nonpositional())
            positionals.push_back(option);
    }
    return positionals;
}

// The values a validator allows, as CLI11 describes them in the type name: "TEXT:{bin,intel}"
// for CLI::IsMember, "{a->1,b->2}" for a mapping (its keys are what is typed).
std::vector<std::string> AllowedValues(const CLI::Option* option) {
    std::vector<std::string> values;
    const std::string typeName = option->get_type_name();
    for (std::size_t open = typeName.find('{'); open != std::string::npos;
         open = typeName.find('{', open + 1)) {
        const std::size_t close = typeName.find('}', open);
        if (close == std::string::npos)
            break;
        std::string_view items(typeName.data() + open + 1, close - open - 1);
        while (!items.empty()) {
            const std::size_t comma = items.find(',');
            std::string_view item = items.substr(0, comma);
            item = item.substr(0, item.find("->"));
            if (!item.empty())
                values.emplace_back(item);
            items = comma == std::string_view::npos ? std::string_view{} : items.substr(comma + 1);
        }
    }
    return values;
}

// What the completion reads of the library: a missing or foreign one gives no names.
class LibraryNames {
  public:
    explicit LibraryNames(const std::optional<std::filesystem::path>& home) {
        library_.emplace(ProgramDirectory::Locate(home, ExecutableFolder()));
        if (!library_->IdentityOk())
            library_.reset();
    }
    std::vector<std::string> Vendors() const {
        return library_ ? library_->Vendors().names : std::vector<std::string>{};
    }
    std::vector<std::string> TypesOf(std::string_view vendor) const {
        if (!library_)
            return {};
        const std::optional<std::string> named = library_->VendorNamed(vendor);
        return named ? library_->TypesOf(*named).names : std::vector<std::string>{};
    }

  private:
    std::optional<DeviceLibrary> library_;
};

// Where the typed words leave the command line: the command reached, the positionals given to
// it, an option waiting for its value, and the last --home.
struct Position {
    const CLI::App* command = nullptr;
    std::vector<std::string> positionals;
    const CLI::Option* pendingOption = nullptr;
    std::optional<std::filesystem::path> home;
};

Position Walk(const CLI::App& app, const std::vector<std::string>& words) {
    Position at;
    at.command = &app;
    bool onlyPositionals = false;
    for (const std::string& word : words) {
        if (at.pendingOption != nullptr) {
            if (at.pendingOption->check_lname("home"))
                at.home = word;
            at.pendingOption = nullptr;
            continue;
        }
        if (!onlyPositionals && word == "--") {
            onlyPositionals = true;
            continue;
        }
        if (!onlyPositionals && StartsWith(word, "--")) {
            const std::size_t equals = word.find('=');
            const CLI::Option* option = LongOptionNamed(at.command, word.substr(0, equals));
            if (option != nullptr && TakesValue(option)) {
                if (equals == std::string::npos)
                    at.pendingOption = option;
                else if (option->check_lname("home"))
                    at.home = word.substr(equals + 1);
            }
            continue;
        }
        if (!onlyPositionals && StartsWith(word, "-") && word.size() > 1)
            continue;  // short flags (-h)
        if (at.positionals.empty() && !onlyPositionals) {
            if (const CLI::App* sub = SubcommandNamed(at.command, word)) {
                at.command = sub;
                continue;
            }
        }
        at.positionals.push_back(word);
    }
    return at;
}

void PrintMatching(const std::vector<std::string>& candidates, std::string_view typed,
                   std::string_view prefix = {}) {
    for (const std::string& candidate : candidates) {
        const std::string word = std::string(prefix) + candidate;
        if (StartsWith(word, typed))
            std::cout << word << '\n';
    }
}

// The value of an option: its allowed values, VENDOR:TYPE for --chip, or the shell's file and
// folder names.
void CompleteValue(const CLI::Option* option, std::string_view typed, std::string_view prefix,
                   const Position& at) {
    if (option->check_lname("chip")) {
        const LibraryNames library(at.home);
        std::vector<std::string> chips;
        for (const std::string& vendor : library.Vendors()) {
            for (const std::string& type : library.TypesOf(vendor))
                chips.push_back(vendor + ":" + type);
        }
        PrintMatching(chips, typed, prefix);
        return;
    }
    const std::vector<std::string> values = AllowedValues(option);
    if (!values.empty()) {
        PrintMatching(values, typed, prefix);
        return;
    }
    const std::string typeName = option->get_type_name();
    if (option->check_lname("home") || typeName.find("DIR") != std::string::npos)
        std::cout << kDirsMarker << '\n';
    else if (typeName.find("FILE") != std::string::npos)
        std::cout << kFilesMarker << '\n';
}

void CompletePositional(const Position& at, std::string_view typed) {
    const std::vector<const CLI::Option*> positionals = Positionals(at.command);
    const std::size_t index = at.positionals.size();
    // Each positional takes the words it expects; one that takes a list takes the rest.
    const CLI::Option* target = nullptr;
    std::size_t first = 0;
    std::optional<std::string> vendor;
    for (const CLI::Option* positional : positionals) {
        const auto takes =
            static_cast<std::size_t>(std::max(1, positional->get_items_expected_max()));
        if (positional->get_name(true) == "VENDOR" && first < at.positionals.size())
            vendor = at.positionals[first];
        if (index < first + takes) {
            target = positional;
            break;
        }
        first += takes;
    }
    if (target == nullptr)
        return;
    const std::string name = target->get_name(true);
    if (name == "VENDOR") {
        PrintMatching(LibraryNames(at.home).Vendors(), typed);
    } else if (name == "TYPE") {
        if (vendor)
            PrintMatching(LibraryNames(at.home).TypesOf(*vendor), typed);
    } else if (name == "FILE") {
        std::cout << kFilesMarker << '\n';
    } else {
        CompleteValue(target, typed, {}, at);
    }
}

void Complete(const CLI::App& app, const CliContext& context, std::vector<std::string> words) {
    if (words.empty())
        words.emplace_back();
    const std::string typed = words.back();
    words.pop_back();
    Position at = Walk(app, words);
    if (!at.home)
        at.home = context.home;

    if (at.pendingOption != nullptr) {
        CompleteValue(at.pendingOption, typed, {}, at);
        return;
    }
    if (StartsWith(typed, "-")) {
        const std::size_t equals = typed.find('=');
        if (StartsWith(typed, "--") && equals != std::string::npos) {
            const std::string name = typed.substr(0, equals);
            if (const CLI::Option* option = LongOptionNamed(at.command, name);
                option != nullptr && TakesValue(option)) {
                CompleteValue(option, typed, name + "=", at);
            }
            return;
        }
        std::vector<std::string> names;
        for (const CLI::Option* option : OptionsInReach(at.command)) {
            if (option->get_group().empty())
                continue;  // hidden from --help
            for (const std::string& longName : option->get_lnames())
                names.push_back("--" + longName);
        }
        PrintMatching(names, typed);
        return;
    }
    if (at.positionals.empty()) {
        std::vector<std::string> verbs;
        for (const CLI::App* sub :
             at.command->get_subcommands([](const CLI::App* sub) { return Offered(sub); }))
            verbs.push_back(sub->get_name());
        if (!verbs.empty()) {
            PrintMatching(verbs, typed);
            return;
        }
    }
    CompletePositional(at, typed);
}

}  // namespace

void AddCompleteCommand(CLI::App& app, CliContext& context, int& exitCode) {
    auto* complete = app.add_subcommand("__complete", "The shell completion's candidates");
    complete->group("");
    static std::vector<std::string> words;
    complete->add_option("WORDS", words, "The words after the program name; the last is completed");
    complete->callback([&] {
        // Completion never fails loudly: whatever goes wrong, the shell offers nothing.
        try {
            Complete(app, context, words);
        } catch (...) {
        }
        exitCode = kSuccess;
    });
}

}  // namespace torq::cli
