#pragma once
// BattleMenus: the menus that close a battle, composed over its screen: the continue offer
// with its ring of seconds, the end menu (title, score, the star row or the sign-in invitation,
// again, back to the list the level came from, main menu) and the card the game's rewarded ads
// are shown on. Each is wired to the battle's controller here. The pause menu the battle
// screen built is given the menus' look too: a card behind it, a bold title and the menus'
// buttons, wide enough for the longer Russian labels.

namespace vh {

class Transform;
class UIBuilder;
struct Battle;

namespace BattleMenus {

// `withLists`: the scene has the level lists (the game scene), so the end menu leads back to
// the one the level came from; without them that button is left out.
void Build(UIBuilder& ui, Transform& canvas, Battle& battle, bool withLists);

// The backdrop that covers the battle while a level list is open over it, built hidden under
// `parent` (below the lists) and shown by the controller's onLevelListShown.
void BuildListBackdrop(UIBuilder& ui, Transform& parent, Battle& battle);

}  // namespace BattleMenus

}  // namespace vh
