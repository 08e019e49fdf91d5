#pragma once
// BattleCommandLine: `varnhold --battle FOLDER [--seed N] [--inputs FILE] [--record FILE]
// [--headless] [--max-seconds S]` plays one level folder and prints the result as the last line
// of standard output (see BattleRunner). Without --headless the battle is shown in a window and
// played with the keys, the buttons or a pad (or replayed from --inputs); the frames keep their
// 0.02 s of game time each, so a shown battle hashes as its headless twin. Exit status 0 for any outcome, 2 for bad arguments or a
// bad inputs file, 3 for a level that cannot be read; the reason goes to standard error.

namespace vh {

class BattleCommandLine {
  public:
    // True when the arguments ask for a battle (they hold "--battle").
    static bool Wants(int argc, const char* const* argv);
    static int Run(int argc, const char* const* argv);
};

}  // namespace vh
