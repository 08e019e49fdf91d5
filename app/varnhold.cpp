// varnhold: the game.
#include <cstdio>
#include <cstring>
#include <string>

#include "varnhold_version.h"

namespace {

void PrintHelp() {
    std::printf(
        "Usage: varnhold [options]\n"
        "\n"
        "Tank battles on a square grid, with a level editor and online level sharing.\n"
        "\n"
        "Options:\n"
        "  --help              show this help and exit\n"
        "  --version           show the version and exit\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintHelp();
            return 0;
        }
        if (arg == "--version") {
            std::printf("varnhold %s\n", VARNHOLD_VERSION);
            return 0;
        }
        std::fprintf(stderr, "varnhold: unknown option '%s' (try --help)\n", arg.c_str());
        return 2;
    }
    PrintHelp();
    return 0;
}
