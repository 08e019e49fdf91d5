#pragma once
// The online commands of varnhold-level (publish, list, search, download, rate, unpublish).

namespace vh::app {

// Runs the command when argv names an online one and returns its exit status; -1 otherwise.
int RunOnlineCommand(int argc, char** argv);

}  // namespace vh::app
