// varnhold: the game.
#include <algorithm>
#include <cstdio>

#include "shell/battle_command_line.h"
#include "shell/app_services.h"
#include "shell/command_line.h"
#include "shell/open_link.h"
#include "shell/scene_window.h"
#include "varnhold_version.h"

int main(int argc, char** argv) {
    // A battle from the command line has its own options and needs none of the game's services.
    if (vh::BattleCommandLine::Wants(argc, argv)) return vh::BattleCommandLine::Run(argc, argv);
    vh::CommandLine line = vh::CommandLine::Parse(argc, argv);
    if (!line.error.empty()) {
        std::fprintf(stderr, "varnhold: %s (try --help)\n", line.error.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(vh::CommandLine::Help(vh::SceneNames()).c_str(), stdout);
        return 0;
    }
    if (line.version) {
        std::printf("varnhold %s\n", VARNHOLD_VERSION);
        return 0;
    }
    if (!line.setupOnly) {
        if (line.scene.empty())
            line.scene = vh::CommandLine::kDefaultScene;
        // An unknown scene is refused before the data dir, the sound or a window is touched.
        std::vector<std::string> scenes = vh::SceneNames();
        if (std::find(scenes.begin(), scenes.end(), line.scene) == scenes.end()) {
            std::string names;
            for (const std::string& scene : scenes)
                names += (names.empty() ? "" : ", ") + scene;
            std::fprintf(stderr, "varnhold: no scene named '%s'; the scenes are %s (try --help)\n",
                         line.scene.c_str(), names.c_str());
            return 2;
        }
    }

    std::string error;
    if (!vh::AppServices::Start(line, &error)) {
        std::fprintf(stderr, "varnhold: %s\n", error.c_str());
        return 1;
    }
    int status = 0;
    // The first menu scene takes the link, after its start-up.
    if (line.openLink)
        vh::OpenLink::SetPending(*line.openLink);
    if (!line.setupOnly)
        status = vh::RunSceneWindow(line);
    vh::AppServices::Stop();
    return status;
}
