// vemo-eq's command line: every option, the commands it applies to, its
// help, and how its value becomes a setting, in one place. Adding an option
// is a row in OPTIONS (options.cpp), its lines in the help and, for a new
// setting, a field filled in SettingsFrom() or FileOptionsFrom().
#ifndef VEMO_EQ_OPTIONS_H
#define VEMO_EQ_OPTIONS_H

#include <map>
#include <set>
#include <string>
#include <vector>

#include "files/settings.h"

namespace vemo_eq {

// The commands, as bits of OptionRow::commands.
enum Command : unsigned {
    EQUALIZE = 1,  // vemo-eq [options] INPUT OUTPUT, or INPUT... --out-dir DIR
    RESPONSE = 2,  // vemo-eq response
    DEMO = 4,      // vemo-eq demo
    ALL_COMMANDS = EQUALIZE | RESPONSE | DEMO,
};

struct CommandLine {
    Command command = EQUALIZE;
    std::map<std::string, std::string> values;  // by long name: "--bands" -> "31"
    std::set<std::string> flags;                // "--float"
    std::vector<std::string> positional;

    bool Has(const std::string& name) const { return flags.count(name) || values.count(name); }
    const std::string* Value(const std::string& name) const {
        const auto it = values.find(name);
        return it == values.end() ? nullptr : &it->second;
    }
};

// Parses argv; throws Failure (ExitCode::Usage) for unknown options,
// missing values and options that do not apply to the command.
CommandLine ParseCommandLine(int argc, char** argv);

// Settings from the parsed options; throw Failure (ExitCode::Usage) for bad
// values.
EqSettings SettingsFrom(const CommandLine& cl);
FileOptions FileOptionsFrom(const CommandLine& cl);
// --rate of `vemo-eq response` (default 44100).
int RateFrom(const CommandLine& cl);
// --jobs (default: the number of processors).
int JobsFrom(const CommandLine& cl);

[[noreturn]] void UsageError(const std::string& message);

// The usage lines and the rest of --help.
extern const char USAGE[];
std::string HelpText();

}  // namespace vemo_eq

#endif
