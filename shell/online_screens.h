#pragma once
// OnlineScreens: the online service of a scene and the screens that use it. AddService puts the
// service's modules on the scene, hands their channels to the event wiring table (loading
// screen, notice box, toast) and, in the menu scene, runs the backend check when the scene
// starts, whose success restores the sign-in kept from an earlier run. Without a running
// connection (a scene built by a test with no service) nothing is added.

#include <memory>

#include "online/cds_online.h"

namespace vh {

class BaseMenu;
class GameObject;
class MainMenu;
class Scene;
class Transform;
class UIBuilder;
struct SceneFrame;

namespace OnlineScreens {

// `checkBackend`: run the start-up check (and the sign-in restore after it) when the scene
// starts; otherwise the sign-in is restored at once.
online::CDSModules AddService(Scene& scene, SceneFrame& frame, bool checkBackend);

// The online level browser, built hidden under `parent`; its back button shows `main`.
BaseMenu* BuildBrowser(UIBuilder& ui, Transform& parent, SceneFrame& frame, MainMenu* main);

// The account screens (sign-in method, e-mail sign-in, registration, password reset, e-mail
// verification, account settings), the account window and the main menu's account button,
// built hidden under `parent` with their CDSUIMenuManager on `host`.
void BuildAccountScreens(UIBuilder& ui, Transform& parent, GameObject& host, MainMenu* main);

// The own-levels list (with its two confirmation dialogs) and the downloaded list, built hidden
// under `parent`; their back buttons show `main`. The browser leads to both.
void BuildLevelLists(UIBuilder& ui, Transform& parent, MainMenu* main, BaseMenu* browser);

// The editor's upload question (the own-levels list's dialog), built hidden under `parent` and
// handed to the scene's LevelEditor.
void BuildEditorUploadQuestion(UIBuilder& ui, Transform& parent);

}  // namespace OnlineScreens

}  // namespace vh
