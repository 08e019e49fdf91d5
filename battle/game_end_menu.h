#pragma once
// GameEndMenu: closes the battle as a win or a loss: the title, the score label (its text is the
// scene's own: the running score is not shown), and the ways on
// (again, back to the list the level came from, the main menu; the screen composes those
// buttons). For an online level, whether downloaded just now or kept in the downloaded list, a
// signed-in player who did not make it gets a row of five stars to rate it; a player who is not
// signed in gets the invitation to sign in instead, and comes back here afterwards. A local
// level shows neither.
//
// Stars show the rating kept in the ratings file for the level; a press shows the new rating at
// once, and it is kept in the file only once the online service has finished storing it.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "engine/render/color.h"
#include "online/cds_records.h"
#include "ui/ui_menu.h"

namespace vh {

class GameObject;
class Image;
class Text;

class GameEndMenu : public BaseMenu {
  public:
    struct Row {
        bool rate = false;
        bool login = false;
        bool operator==(const Row&) const = default;
    };

    Text* headerText = nullptr;
    Text* scoreText = nullptr;  // left with the text the scene gives it
    GameObject* rateTab = nullptr;
    GameObject* loginInfoTab = nullptr;
    // Lays the menu out again for the tabs shown (the screen sets it).
    std::function<void(const Row&)> rebuildLayout;
    std::array<Image*, 5> stars{};
    Color defaultStarColor = Color::Hex(0x3a4656);
    Color fillStarColor = Color::Hex(0xf0c24a);
    Color winColor = Color::Hex(0xf0c24a), lossColor = Color::Hex(0xe0604f);  // the title

    // Which of the two tabs an end menu shows: stars exactly for an online level with its
    // record, a signed-in player, and a record another player made; the invitation exactly for
    // an online level and a player who is not signed in.
    static Row RatingRow(bool online, bool signedIn, const std::optional<online::CDSContent>& content,
                         const std::string& userID);

    void Show(bool isWin);
    // Shows the menu again as it was last shown (after the sign-in it invited to).
    void Show() override;
    void RateLevel(int rating);
    void LoginButtonEvent();
    void FillStars(int rating);

    bool isWin() const { return isWin_; }
    Row row() const { return row_; }
    // The stars lit now.
    int litStars() const { return lit_; }

  private:
    bool isWin_ = false;
    Row row_;
    int lit_ = 0;
};

}  // namespace vh
