#pragma once
// LevelToolCommand: one subcommand of varnhold-level. The program's table of commands is a list
// of these; a file that brings more commands (online ones, say) defines a function returning its
// own list, and varnhold_level.cpp appends that list to its table. Usage and help are made from
// the table, so a command is described in one place.

#include <string>
#include <vector>

namespace vh {

struct LevelToolCommand {
    const char* name;       // "import"
    const char* arguments;  // "FILE.json FOLDER", for the usage lines
    const char* summary;    // one line for the help
    int minArguments;
    int maxArguments;
    // Runs the command with the arguments after its name. Prints its own messages (results on
    // stdout, problems on stderr as "varnhold-level: ..."); returns the exit status, 0 when done
    // and kBadInput when the input or a file could not be used.
    int (*run)(const std::vector<std::string>& arguments);
};

// Exit statuses of varnhold-level.
constexpr int kLevelToolBadInput = 1;
constexpr int kLevelToolUsage = 2;

}  // namespace vh
