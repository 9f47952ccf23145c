/*
 * Turns a command line into one call of a command's `run` function and an exit status. Run reads
 * the options in front of the command, looks the command up in a table joined from several lists,
 * and hands the remaining words to RunCommand. That function sorts them into options and arguments
 * by the command's own CommandSpec, fills in the leading options and checks the argument count
 * before it calls the command. The help texts are built from the same specs, so a change to a spec
 * alters both parsing and help.
 */
#include "command_line/cli.h"

#include <algorithm>
#include <exception>
#include <ostream>

#include "command_line/commands.h"
#include "command_line/set_commands.h"
#include "command_line/site_commands.h"

namespace cli {

// An option given without a value is stored as an empty text, so nullopt means that it was not
// given at all.
std::optional<std::string> Invocation::Value(const std::string& option) const {
    auto it = options.find(option);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

void Invocation::Error(const std::string& text) const {
    console.err << kProgram << ": " << text << '\n';
    console.err.flush();
}

// Returns the wrong-usage status, so that a caller can report and leave in one return statement.
int Invocation::UsageError(const std::string& text) const {
    console.err << kProgram << ' ' << definition.name << ": " << text << " (see '" << kProgram << ' '
                << definition.name << " --help')\n";
    console.err.flush();
    return kUsage;
}

// The name must stay equal to the key that Run puts into `global`, because RunCommand looks that
// key up among the command's options.
OptionSpec GameFolderOption() {
    return {"game-folder", "DIR",
            "the game's main folder, which holds global_layer and qclocations.xml "
            "(default: the current folder)"};
}

OptionSpec JsonOption() { return {"json", "", "print the result as JSON on one line"}; }

namespace {

// Built once, on first use, and not changed afterwards, so the pointers that FindCommand returns
// stay valid. The order of the lists is also the order in the program help.
const std::vector<CommandSpec>& AllCommands() {
    static const std::vector<CommandSpec> commands = [] {
        std::vector<CommandSpec> all = GameFolderCommands();
        for (CommandSpec& c : SetCommands()) all.push_back(std::move(c));
        for (CommandSpec& c : SiteCommands()) all.push_back(std::move(c));
        for (CommandSpec& c : PackageCommands()) all.push_back(std::move(c));
        for (CommandSpec& c : EngineCommands()) all.push_back(std::move(c));
        return all;
    }();
    return commands;
}

const CommandSpec* FindCommand(const std::string& name) {
    for (const CommandSpec& c : AllCommands())
        if (c.name == name) return &c;
    return nullptr;
}

// An optional, repeated argument FILE appears as [FILE...], a required single one as FILE.
std::string Synopsis(const CommandSpec& c) {
    std::string s = std::string(kProgram) + ' ' + c.name;
    if (!c.options.empty()) s += " [OPTIONS]";
    for (const ArgumentSpec& a : c.arguments) {
        std::string part = a.name + (a.repeated ? "..." : "");
        s += ' ' + (a.optional ? '[' + part + ']' : part);
    }
    return s;
}

// The second column starts three spaces after the longest first entry. With "add" and "remove" the
// width is 6, so "add" is followed by 6 - 3 + 3 = 6 spaces.
void PrintColumns(std::ostream& out, const std::vector<std::pair<std::string, std::string>>& rows) {
    std::size_t width = 0;
    for (const auto& r : rows) width = std::max(width, r.first.size());
    for (const auto& r : rows)
        out << "  " << r.first << std::string(width - r.first.size() + 3, ' ') << r.second << '\n';
}

void PrintCommandHelp(std::ostream& out, const CommandSpec& c) {
    out << "Usage: " << Synopsis(c) << "\n\n" << c.summary << "\n";
    if (!c.arguments.empty()) {
        out << "\nArguments, in this order:\n";
        std::vector<std::pair<std::string, std::string>> rows;
        for (const ArgumentSpec& a : c.arguments) {
            std::string help = a.help;
            if (a.optional) help += " (may be left out)";
            rows.push_back({a.name + (a.repeated ? "..." : ""), help});
        }
        PrintColumns(out, rows);
    }
    out << "\nOptions:\n";
    std::vector<std::pair<std::string, std::string>> rows;
    for (const OptionSpec& o : c.options)
        rows.push_back({"--" + o.name + (o.value.empty() ? "" : " " + o.value), o.help});
    rows.push_back({"-h, --help", "show this help and exit"});
    PrintColumns(out, rows);
    if (!c.details.empty()) out << '\n' << c.details;
    // Adds the closing line break unless the details bring their own. The test for empty comes
    // first because back() needs at least one character.
    if (c.details.empty() || c.details.back() != '\n') out << '\n';
}

void PrintProgramHelp(std::ostream& out) {
    out << "Usage: " << kProgram << " COMMAND [OPTIONS] [ARGUMENTS]\n\n"
        << "Installs and removes addon airbases in the global scenery layer of CFS3 (a game\n"
        << "folder's global_layer/gsl.lib, global_layer/global_layer.csv and\n"
        << "qclocations.xml), checks a game folder, and runs the layer engine's functions.\n";
    std::string group;
    std::vector<std::pair<std::string, std::string>> rows;
    // Prints the rows gathered so far and empties the list, so each group gets its own column
    // width.
    auto flush = [&] {
        if (!rows.empty()) PrintColumns(out, rows);
        rows.clear();
    };
    for (const CommandSpec& c : AllCommands()) {
        // A heading is printed whenever the group changes from one command to the next. Commands
        // of a group must therefore stand together in the table, or its heading appears twice.
        if (c.group != group) {
            flush();
            group = c.group;
            out << '\n' << group << ":\n";
        }
        rows.push_back({c.name, c.summary});
    }
    // No change of group follows the last one, so its rows are printed here.
    flush();
    out << "\nOptions before the command:\n";
    PrintColumns(out, {{"--game-folder DIR", "the game folder for the game-folder commands"},
                       {"-h, --help", "show this help and exit"},
                       {"--version", "show the version and exit"}});
    out << "\n'" << kProgram << " COMMAND --help' describes a command and its arguments.\n"
        << "Exit status: 0 success, 1 the work failed (or verify found a problem), 2 wrong usage.\n";
}

// "-5", "-0.95", "-.5": a negative number, which is an argument, not an option.
bool IsNegativeNumber(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' &&
           ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
}

const OptionSpec* FindOption(const CommandSpec& c, const std::string& name) {
    for (const OptionSpec& o : c.options)
        if (o.name == name) return &o;
    return nullptr;
}

// Reads the words after the command from left to right and stops at the first mistake. Options and
// arguments may be mixed. The command runs only when each option is known to it and the number of
// arguments fits.
int RunCommand(const CommandSpec& definition, const std::vector<std::string>& rest,
               const std::map<std::string, std::string>& global, Console& console) {
    Invocation inv{console, definition, {}, {}};
    bool optionsEnded = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& arg = rest[i];
        // A lone "-" is an argument, and after "--" everything is, even "--help". Negative numbers
        // are caught here, before they could be refused as unknown options.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-' || IsNegativeNumber(arg)) {
            inv.args.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Help is shown without checking for missing arguments, but a mistake in an earlier word
        // is reported first.
        if (arg == "-h" || arg == "--help") {
            PrintCommandHelp(console.out, definition);
            return kSuccess;
        }
        if (arg.rfind("--", 0) != 0) return inv.UsageError("unknown option " + arg);
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        // Splits at the first equals sign only: --only=a=b gives the name "only" and the value
        // "a=b".
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionSpec* option = FindOption(definition, name);
        if (!option) return inv.UsageError("unknown option --" + name);
        if (option->value.empty()) {
            if (value) return inv.UsageError("--" + name + " takes no value");
            inv.options[name] = "";
            continue;
        }
        if (!value) {
            if (i + 1 >= rest.size())
                return inv.UsageError("--" + name + " needs a value (" + option->value + ")");
            // Takes the next word whatever it looks like, so "--only --yes" makes "--yes" the
            // value. Advancing `i` keeps that word from being read again.
            value = rest[++i];
        }
        if (value->empty()) return inv.UsageError("--" + name + " needs a value that is not empty");
        // When an option is repeated, the last value wins.
        inv.options[name] = *value;
    }
    // An option given before the command is refused when the command does not declare it, rather
    // than silently ignored.
    for (const auto& [name, value] : global) {
        if (!FindOption(definition, name))
            return inv.UsageError("--" + name + " does not apply to this command");
        inv.options.emplace(name, value);  // an option after the command wins
    }
    // One repeated argument lifts the upper limit; the lower limit still counts each argument that
    // is not optional.
    std::size_t required = 0, allowed = 0;
    bool unbounded = false;
    for (const ArgumentSpec& a : definition.arguments) {
        if (!a.optional) ++required;
        ++allowed;
        if (a.repeated) unbounded = true;
    }
    if (inv.args.size() < required) {
        std::string missing;
        // Words fill the arguments by position, so the search starts at the first unfilled one.
        // With two required arguments and one word given, only the second is named.
        for (std::size_t k = inv.args.size(); k < definition.arguments.size(); ++k)
            if (!definition.arguments[k].optional) missing += (missing.empty() ? "" : " ") + definition.arguments[k].name;
        return inv.UsageError("missing " + missing);
    }
    if (!unbounded && inv.args.size() > allowed)
        return inv.UsageError("too many arguments: " + inv.args[allowed] + " is one more than " +
                              std::to_string(allowed));
    return definition.run(inv);
}

}  // namespace

// Handles the words up to the command itself. Help and version act as soon as they are met, so
// later words are not checked. Exceptions derived from std::exception that leave a command become
// a message and the failure status.
int Run(const std::vector<std::string>& args, Console& console) {
    std::map<std::string, std::string> global;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            PrintProgramHelp(console.out);
            return kSuccess;
        }
        if (arg == "--version") {
            console.out << kProgram << ' ' << CFS3_LAYER_VERSION << '\n';
            return kSuccess;
        }
        // Accepts the value as the next word or after an equals sign. Given twice, the later
        // folder replaces the earlier one.
        if (arg == "--game-folder" || arg.rfind("--game-folder=", 0) == 0) {
            std::string value;
            if (arg == "--game-folder") {
                if (i + 1 >= args.size()) {
                    console.err << kProgram << ": --game-folder needs a value (DIR)\n";
                    return kUsage;
                }
                value = args[++i];
            } else {
                value = arg.substr(std::string("--game-folder=").size());
            }
            if (value.empty()) {
                console.err << kProgram << ": --game-folder needs a value that is not empty\n";
                return kUsage;
            }
            global["game-folder"] = value;
            continue;
        }
        // The first word not handled above is taken as the command, even if it starts with a dash;
        // an unknown leading option is thus reported as "no command".
        break;
    }
    // Help that was not asked for goes to the error stream with the usage status, while requested
    // help goes to the normal output with success.
    if (i >= args.size()) {
        PrintProgramHelp(console.err);
        return kUsage;
    }
    std::string name = args[i];
    // Handled before the table lookup, so "help" works without an entry of its own. Only the word
    // right after it is used.
    if (name == "help") {
        if (i + 1 >= args.size()) {
            PrintProgramHelp(console.out);
            return kSuccess;
        }
        const CommandSpec* definition = FindCommand(args[i + 1]);
        if (!definition) {
            console.err << kProgram << ": no command " << args[i + 1] << " (see '" << kProgram
                        << " --help')\n";
            return kUsage;
        }
        PrintCommandHelp(console.out, *definition);
        return kSuccess;
    }
    const CommandSpec* definition = FindCommand(name);
    if (!definition) {
        console.err << kProgram << ": no command " << name << " (see '" << kProgram
                    << " --help')\n";
        return kUsage;
    }
    try {
        // `i` is below args.size() here, so the range starts at the end at the latest, and a
        // command without further words gets an empty list.
        return RunCommand(*definition, std::vector<std::string>(args.begin() + i + 1, args.end()), global,
                          console);
    } catch (const std::exception& e) {
        console.err << kProgram << ' ' << name << ": " << e.what() << '\n';
        return kFailure;
    }
}

}  // namespace cli
