#pragma once
// BattleCommandLine: `varnhold --battle FOLDER [--seed N] [--inputs FILE] [--record FILE]
// [--headless] [--max-seconds S] [--watch-stuck S]` plays one level folder and prints the result
// as the last line of standard output (see BattleRunner). Without --headless the battle is shown in a window and
// played with the keys, the buttons or a pad (or replayed from --inputs); the frames keep their
// 0.02 s of game time each, so a shown battle hashes as its headless twin. Exit status 0 for any outcome, 2 for bad arguments or a
// bad inputs file, 3 for a level that cannot be read; the reason goes to standard error.
// --watch-stuck S reports on standard error every enemy that stayed in one cell for more than S
// game seconds while it could move (StuckWatch), and the longest stay.

namespace vh {

class BattleCommandLine {
  public:
    // True when the arguments ask for a battle (they hold "--battle").
    static bool Wants(int argc, const char* const* argv);
    static int Run(int argc, const char* const* argv);
};

}  // namespace vh
