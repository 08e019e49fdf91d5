#include "editor/level_editor_ui.h"

#include <string>

#include "controls/controls_editor.h"
#include "controls/editor_icons.h"
#include "editor/editor_scene.h"
#include "editor/le_camera.h"
#include "editor/level_editor.h"
#include "editor/object_params_menu.h"
#include "editor/save_menu.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/image.h"
#include "engine/ui/input_field.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/slider.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "level/editable_parameters.h"
#include "level/ground_switcher.h"
#include "level/level_data_manager.h"
#include "level/object_container.h"
#include "ui/localized_text.h"
#include "ui/menu_navigator.h"
#include "ui/scene_loader.h"
#include "ui/sound_managers.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_menu.h"

namespace vh {

namespace {

constexpr Color kBar = Color::Hex(0x141b24, 0.88f);
constexpr Color kKey = Color::Hex(0x2b3746);
constexpr Color kGold = Color::Hex(0xf0c24a);
constexpr Color kInk = Color::Hex(0xf2efe6);
constexpr Color kMuted = Color::Hex(0x9aa6b4);
constexpr Color kShade = Color::Hex(0x05080c, 0.84f);

const char* const kToolTerms[] = {"Editor/Tool/Brick", "Editor/Tool/Metal", "Editor/Tool/Forest",
                                  "Editor/Tool/Water", "Editor/Tool/Ice",   "Editor/Tool/Enemy",
                                  "Editor/Tool/Eraser"};

RectTransform* RT(Component* c) {
    return c->gameObject().GetComponent<RectTransform>();
}

void Anchor(RectTransform* rt, Vec2 anchor, Vec2 pivot, Vec2 position) {
    rt->SetAnchor(anchor);
    rt->pivot = pivot;
    rt->anchoredPosition = position;
}

// A square key with an icon, the look of every tool bar button.
Button* IconButton(UIBuilder& ui, Transform& parent, const std::string& name,
                   const std::shared_ptr<const UITexture>& icon, Vec2 position, float size) {
    Button* b = ui.Button(parent, name, "", position, {size, size});
    b->gameObject().GetComponent<Image>()->color = kKey;
    b->highlightedColor = Color(1.3f, 1.3f, 1.25f);
    b->pressedColor = Color(0.7f, 0.7f, 0.7f);
    Image* pic =
        ui.Image(b->transform(), name + " Icon", {0, 0}, {size - 14, size - 14}, Color::White());
    pic->sprite = icon;
    pic->raycastTarget = false;
    return b;
}

// A text button of the top bar.
Button* TextButton(UIBuilder& ui, Transform& parent, const std::string& name,
                   const std::string& term, Vec2 position, Vec2 size, bool primary) {
    Button* b = ui.Button(parent, name, "", position, size);
    b->gameObject().GetComponent<Image>()->color =
        primary ? Color::Hex(0x3b7a4a) : Color::Hex(0x2b3746);
    b->highlightedColor = Color(1.28f, 1.28f, 1.22f);
    b->pressedColor = Color(0.7f, 0.7f, 0.7f);
    Text* t = ui.Label(b->transform(), name + " Label", "", {0, 0}, size, 22);
    t->bold = true;
    t->color = kInk;
    t->raycastTarget = false;
    LocalizedText::Attach(t, term);
    return b;
}

void BuildSaveMenu(UIBuilder& ui, Transform& root, LevelEditorUI* self, LevelEditor* editor) {
    CanvasGroup* panel = ui.Panel(root, "Save Menu", kShade);
    auto* menu = panel->gameObject().AddComponent<SaveMenu>();
    menu->HideImmediate();
    self->saveMenu = menu;
    editor->saveMenu = menu;
    Image* card =
        ui.Image(panel->transform(), "Save Card", {0, 0}, {620, 660}, Color::Hex(0x141b24));
    Transform& c = card->transform();
    Text* title = ui.Label(c, "Save Title", "", {0, 290}, {560, 50}, 34);
    title->bold = true;
    LocalizedText::Attach(title, "Editor/SAVE_TITLE");
    // The preview: the picture once there is one, else a camera that leads to the snapshot.
    Button* preview = ui.Button(c, "Preview Button", "", {0, 110}, {435, 245});
    menu->previewImage = preview->gameObject().GetComponent<Image>();
    menu->previewImage->color = Color::Hex(0x25303e);
    preview->onClick.AddListener([editor] { editor->LoadSnapshotScene(); });
    Image* camera =
        ui.Image(preview->transform(), "Preview Camera", {0, 20}, {96, 96}, Color::White());
    camera->sprite = EditorIcons::Get("camera");
    camera->raycastTarget = false;
    menu->cameraImage = camera;
    Text* hint = ui.Label(preview->transform(), "Preview Hint", "", {0, -62}, {420, 40}, 20);
    hint->color = kMuted;
    hint->raycastTarget = false;
    LocalizedText::Attach(hint, "Editor/TAKE_PREVIEW");
    menu->previewLabel = hint;
    // A small camera in the corner retakes the picture once there is one.
    Button* retake = IconButton(ui, preview->transform(), "Retake Preview Button",
                                EditorIcons::Get("camera"), {190, -95}, 44);
    retake->onClick.AddListener([editor] { editor->LoadSnapshotScene(); });

    Text* nameLabel =
        ui.Label(c, "Level Name Label", "", {-190, -50}, {200, 40}, 22, TextAnchor::MiddleLeft);
    LocalizedText::Attach(nameLabel, "Editor/LEVEL_NAME");
    InputField* name = ui.InputField(c, "Level Name Field", "", {70, -50}, {340, 52});
    name->characterLimit = static_cast<int>(LevelEditor::kMaxNameCharacters);
    name->onValidateInput = SaveMenu::NameCharacter;
    name->onValueChanged.AddListener([name](const std::string& typed) {
        std::string good = LevelEditor::FilterLevelName(typed);
        if (good != typed)
            name->SetTextWithoutNotify(good);
    });
    menu->levelNameInput = name;

    Text* groundLabel =
        ui.Label(c, "Ground Label", "", {-190, -120}, {200, 40}, 22, TextAnchor::MiddleLeft);
    LocalizedText::Attach(groundLabel, "Editor/GROUND");
    int grounds = GroundSwitcher::Instance
                      ? static_cast<int>(GroundSwitcher::Instance->groundMaterials.size())
                      : 1;
    Dropdown* ground = ui.Dropdown(c, "Ground Dropdown", std::vector<std::string>(grounds, ""),
                                   {70, -120}, {340, 52});
    menu->groundDropdown = ground;
    menu->RefreshGroundOptions(grounds);
    ground->onValueChanged.AddListener([editor](int k) { editor->ChooseGround(k); });

    // Back to editing comes first, so the keys meet it before the button that leaves.
    Button* back = TextButton(ui, c, "Save Back Button", "Editor/BACK_TO_EDITING", {-120, -205},
                              {220, 60}, false);
    back->onClick.AddListener([editor] { editor->SaveBackButtonEvent(); });
    menu->backButton = back;
    Button* confirm =
        TextButton(ui, c, "Save Confirm Button", "Editor/SAVE", {120, -250}, {220, 64}, true);
    confirm->onClick.AddListener([editor] { editor->SaveConfirmButtonEvent(); });
    menu->confirmButton = confirm;
    Button* cancel =
        TextButton(ui, c, "Save Cancel Button", "Editor/CANCEL", {-120, -250}, {220, 64}, false);
    cancel->onClick.AddListener([editor] { editor->SaveCancelButtonEvent(); });
    menu->cancelButton = cancel;
    menu->cancelLabel =
        cancel->transform().GetChild(0)->gameObject().GetComponent<LocalizedText>();
    menu->SetLeaving(false);
    // Esc never throws work away: it goes back to editing.
    menu->onEscape = [editor] { editor->SaveBackButtonEvent(); };
}

}  // namespace

LevelEditorUI* LevelEditorUI::Build(UIBuilder& ui, EditorSceneParts& parts, LevelEditor* editor) {
    Transform& root = parts.canvas->transform();
    GameObject* holder = parts.canvas->gameObject().scene().CreateGameObject("Level Editor UI");
    auto* self = holder->AddComponent<LevelEditorUI>();
    self->editor = editor;
    const ObjectContainer& catalogue = ObjectContainer::Default();
    // Under every control: the surface that takes the touches meant for the grid.
    Image* area = ui.Image(root, "Grid Area", {0, 0}, {0, 0}, Color::Clear());
    RT(area)->StretchToParent();
    editor->touchArea = &area->gameObject();

    // The tool bar down the left side: the six drawing tools and the eraser.
    const float key = 62, gap = 8;
    const int toolCount = 7;
    const float barHeight = toolCount * (key + gap) + gap + 28;
    Image* bar = ui.Image(root, "Tool Bar", {0, 0}, {key + 2 * gap + 26, barHeight}, kBar);
    Anchor(RT(bar), {0, 0.5f}, {0, 0.5f}, {8, 0});
    for (int i = 0; i < toolCount; ++i) {
        const bool eraser = i == 6;
        const float y = barHeight / 2 - 28 - gap - key / 2 - i * (key + gap);
        std::string iconName = eraser ? "eraser"
                               : i < static_cast<int>(catalogue.objectGroups.size()) &&
                                       !catalogue.objectGroups[i].objects.empty()
                                   ? catalogue.objectGroups[i].objects[0].icon
                                   : "";
        const std::string name = std::string(kToolTerms[i]).substr(12) + " Tool Button";
        Image* frame =
            ui.Image(bar->transform(), name + " Frame", {13, y}, {key + 8, key + 8}, kGold);
        frame->raycastTarget = false;
        Button* b =
            IconButton(ui, bar->transform(), name, EditorIcons::Get(iconName), {13, y}, key);
        // The number key that picks the tool, beside it.
        Text* number = ui.Label(bar->transform(), name + " Key", std::to_string(i + 1),
                                {-(key / 2) - 4, y + key / 2 - 12}, {20, 20}, 16);
        number->color = kMuted;
        number->raycastTarget = false;
        LevelEditor::SelectionTool tool;
        tool.name = name;
        tool.toolImage = b->transform().GetChild(0)->gameObject().GetComponent<Image>();
        tool.selectionFrame = &frame->gameObject();
        tool.toolType = eraser ? LevelEditor::ToolType::Erase : LevelEditor::ToolType::Draw;
        // A category with several items gets a pop-up of them to the right of its key.
        if (!eraser && i < static_cast<int>(catalogue.objectGroups.size()) &&
            catalogue.objectGroups[i].objects.size() > 1) {
            const auto& items = catalogue.objectGroups[i].objects;
            Image* group = ui.Image(bar->transform(), name + " Items",
                                    {key + 40 + items.size() * (key + gap) / 2.0f, y},
                                    {items.size() * (key + gap) + gap, key + 2 * gap}, kBar);
            for (size_t j = 0; j < items.size(); ++j) {
                Button* item = IconButton(
                    ui, group->transform(), name + " Item " + std::to_string(j),
                    EditorIcons::Get(items[j].icon),
                    {-(items.size() * (key + gap)) / 2.0f + (key + gap) * (j + 0.5f), 0}, key);
                item->onClick.AddListener(
                    [editor, i, j] { editor->OnSelectionButtonClick(i, static_cast<int>(j)); });
            }
            group->gameObject().SetActive(false);
            tool.selectionGroup = &group->gameObject();
        }
        frame->gameObject().SetActive(i == editor->currentCategoryID);
        b->onClick.AddListener([editor, i] { editor->ToolButtonEvent(i); });
        editor->tools.push_back(tool);
    }
    editor->iconFor = [&catalogue](int32_t c, int32_t item) -> std::shared_ptr<const UITexture> {
        const ObjectContainer::EditorObject* o = catalogue.Find(c, item);
        return o ? EditorIcons::Get(o->icon) : nullptr;
    };
    // The current tool's name above the keys.
    Text* toolName = ui.Label(bar->transform(), "Tool Name", "", {0, barHeight / 2 - 16},
                              {key + 2 * gap + 26, 24}, 15);
    toolName->color = kGold;
    toolName->raycastTarget = false;
    auto* toolNameText = LocalizedText::Attach(toolName, kToolTerms[0]);

    // The top bar on the right: undo, redo, then the flows.
    Image* top = ui.Image(root, "Top Bar", {0, 0}, {500, 76}, kBar);
    Anchor(RT(top), {1, 1}, {1, 1}, {-8, -8});
    Transform& t = top->transform();
    self->undoButton = IconButton(ui, t, "Undo Button", EditorIcons::Get("undo"), {-212, 0}, 60);
    self->redoButton = IconButton(ui, t, "Redo Button", EditorIcons::Get("redo"), {-146, 0}, 60);
    self->undoButton->onClick.AddListener([editor] {
        UISoundManager::Click();
        editor->Undo();
    });
    self->redoButton->onClick.AddListener([editor] {
        UISoundManager::Click();
        editor->Redo();
    });
    Button* save = TextButton(ui, t, "Save Button", "Editor/SAVE", {-30, 0}, {150, 60}, false);
    self->saveButton = &save->gameObject();
    editor->saveButton = self->saveButton;
    Button* play = TextButton(ui, t, "Play Button", "Editor/PLAY", {113, 0}, {120, 60}, true);
    Button* settings =
        TextButton(ui, t, "Editor Menu Button", "Editor/MENU", {213, 0}, {62, 60}, false);
    play->onClick.AddListener([editor] { editor->PlayButtonEvent(); });
    save->onClick.AddListener([editor] { editor->SaveButtonEvent(); });

    // The camera joystick in the lower right corner, under every menu's shade.
    Image* stick = ui.Image(root, "Camera Joystick", {0, 0}, {150, 150}, Color::White());
    stick->sprite = EditorIcons::Get("joystick_base");
    Anchor(RT(stick), {1, 0}, {0.5f, 0.5f}, {-100, 100});
    Image* knob =
        ui.Image(stick->transform(), "Camera Joystick Knob", {0, 0}, {64, 64}, Color::White());
    knob->sprite = EditorIcons::Get("joystick_knob");
    knob->raycastTarget = false;
    auto* joystick = stick->gameObject().AddComponent<LE_Joystick>();
    joystick->thumb = RT(knob);
    joystick->radius = 48;
    if (Camera* c = editor->editorCamera)
        if (auto* le = c->gameObject().GetComponent<LE_Camera>()) {
            le->mobileJoystick = joystick;
            le->joystickPanningSpeed = 0.3f;
        }
    editor->joystickPointerID = [joystick] { return joystick->pointerID; };

    // The settings menu: pauses the editor; from it the maker leaves for the main menu.
    CanvasGroup* panel = ui.Panel(root, "Editor Settings Menu", kShade);
    auto* settingsMenu = panel->gameObject().AddComponent<BaseMenu>();
    settingsMenu->HideImmediate();
    self->settingsMenu = settingsMenu;
    Image* card = ui.Image(panel->transform(), "Editor Settings Card", {0, 0}, {520, 500},
                           Color::Hex(0x141b24));
    Text* title = ui.Label(card->transform(), "Editor Settings Title", "", {0, 195}, {480, 60}, 36);
    title->bold = true;
    LocalizedText::Attach(title, "SETTINGS");
    Button* resume = TextButton(ui, card->transform(), "Editor Resume Button", "Editor/RESUME",
                                {0, 105}, {320, 64}, true);
    resume->onClick.AddListener([self] { self->SetSettingsMenuVisible(false); });
    Button* layout = TextButton(ui, card->transform(), "Controls Layout Button", "Editor/LAYOUT",
                                {0, 20}, {320, 64}, false);
    layout->onClick.AddListener([self] { self->EnterControlsEditor(); });
    Button* upload = TextButton(ui, card->transform(), "Upload Button", "Editor/UPLOAD", {0, -65},
                                {320, 64}, false);
    upload->onClick.AddListener([self, editor] {
        self->settingsMenu->HideImmediate();
        Time::SetTimeScale(1);
        self->SetPanning(true);
        editor->UploadButtonEvent();
    });
    Button* exit = TextButton(ui, card->transform(), "Editor Exit Button", "Editor/EXIT", {0, -170},
                              {320, 64}, false);
    exit->onClick.AddListener([settingsMenu] {
        UISoundManager::Click();
        settingsMenu->HideImmediate();
        Time::SetTimeScale(1);
        if (SceneLoader::Instance)
            SceneLoader::Instance->Load(SceneLoader::MENU_SCENE);
    });
    settingsMenu->onEscape = [self] { self->SetSettingsMenuVisible(false); };
    settings->onClick.AddListener([self] { self->SetSettingsMenuVisible(true); });

    BuildSaveMenu(ui, root, self, editor);

    self->objectParamsMenu = ObjectParamsMenu::Build(ui, root);
    editor->showObjectParameters = [self](EditableParameters* e, LevelCell cell) {
        self->ShowObjectParametersMenu(e, cell);
    };

    // The layout mode of the on-screen controls: the joystick and the tool bar.
    auto* ce = ControlsEditor::Build(
        ui, root, "editor_", {RT(stick), RT(bar)},
        [&ui](Transform& parent, const std::string& name, const std::string& term, Vec2 at,
              Vec2 size,
              bool primary) { return TextButton(ui, parent, name, term, at, size, primary); },
        [self] { self->ExitControlsEditor(); });
    self->controlsEditor = ce;

    // The offer of the work a crash left unsaved.
    CanvasGroup* rpanel = ui.Panel(root, "Recover Menu", kShade);
    auto* recover = rpanel->gameObject().AddComponent<BaseMenu>();
    recover->HideImmediate();
    self->recoverMenu = recover;
    Image* rcard =
        ui.Image(rpanel->transform(), "Recover Card", {0, 0}, {600, 340}, Color::Hex(0x141b24));
    Text* rtext = ui.Label(rcard->transform(), "Recover Text", "", {0, 60}, {540, 150}, 24);
    rtext->wrap = true;
    LocalizedText::Attach(rtext, "Editor/RECOVER");
    Button* restore = TextButton(ui, rcard->transform(), "Recover Restore Button",
                                 "Editor/RECOVER_YES", {130, -100}, {240, 64}, true);
    Button* discard = TextButton(ui, rcard->transform(), "Recover Discard Button",
                                 "Editor/RECOVER_NO", {-130, -100}, {240, 64}, false);
    restore->onClick.AddListener([editor, recover] {
        UISoundManager::Click();
        recover->Hide();
        editor->RestoreAutosave();
    });
    discard->onClick.AddListener([editor, recover] {
        UISoundManager::Click();
        recover->Hide();
        editor->DiscardAutosave();
    });
    recover->onEscape = [] {};
    exit->onClick.RemoveAllListeners();
    exit->onClick.AddListener([editor] { editor->ExitButtonEvent(); });
    editor->hideSettingsMenu = [self] {
        if (self->settingsMenu && self->settingsMenu->isActive()) {
            self->settingsMenu->HideImmediate();
            Time::SetTimeScale(1);
            self->SetPanning(true);
        }
    };

    // Any screen that takes keys, the editor's own or one over it (the sign-in screens of an
    // upload), holds the editor's keys.
    Scene* scene = &holder->scene();
    editor->menuOpen = [self, scene] {
        for (UIMenu* m : scene->FindObjectsOfType<UIMenu>())
            if (m->takesKeys && m->isActive())
                return true;
        return self->controlsEditor && self->controlsEditor->editing();
    };
    self->HookEscape();
    editor->onChanged = [self, toolNameText, editor] {
        self->Refresh();
        const int id = editor->currentToolType == LevelEditor::ToolType::Erase
                           ? 6
                           : std::clamp(editor->currentCategoryID, 0, 5);
        toolNameText->term = kToolTerms[id];
        toolNameText->Refresh();
    };
    self->Refresh();
    return self;
}

void LevelEditorUI::ShowObjectParametersMenu(EditableParameters* editableObject, LevelCell cell) {
    UISoundManager::Click();
    if (!editableObject || !objectParamsMenu)
        return;
    if (editor && editor->levelDataManager)
        if (auto stored = editor->levelDataManager->GetObjectParameters(cell))
            editableObject->RestoreValues(*stored);
    objectParamsMenu->Init("Editor/SPAWN_POINT", EditorIcons::Get("enemy_spawner"),
                           editableObject->parameters, cell);
    objectParamsMenu->Show();
}

void LevelEditorUI::EnterControlsEditor() {
    UISoundManager::Click();
    if (settingsMenu)
        settingsMenu->HideImmediate();
    if (controlsEditor)
        controlsEditor->Init();
}

void LevelEditorUI::ExitControlsEditor() {
    UISoundManager::Click();
    if (controlsEditor)
        controlsEditor->SaveAndExit();
    if (settingsMenu)
        settingsMenu->ShowImmediate();
}

void LevelEditorUI::HookEscape() {
    auto* nav = scene().FindObjectOfType<MenuNavigator>();
    if (!nav)
        return;
    // With nothing up, Esc opens the editor's menu; in the controls layout it ends the layout.
    nav->onEscapeWithoutMenu = [this] {
        if (controlsEditor && controlsEditor->editing()) {
            ExitControlsEditor();
            return;
        }
        if (editor && editor->menuOpen && editor->menuOpen())
            return;
        SetSettingsMenuVisible(true);
    };
}

void LevelEditorUI::AfterOpen() {
    HookEscape();
    if (controlsEditor)
        controlsEditor->RestoreSavedControls();
    if (editor)
        editor->AfterStart();
    // What a crash left of this level's changes.
    if (editor && recoverMenu && editor->HasAutosaveToOffer())
        recoverMenu->ShowImmediate();
    if (editor && !editor->openError.empty() && UIEditorNotification::Instance)
        UIEditorNotification::Instance->Show("NTF_LEVEL_DAMAGED",
                                             UIEditorNotification::NotificationType::Negative);
    Refresh();
}

void LevelEditorUI::Refresh() {
    if (!editor)
        return;
    if (undoButton)
        undoButton->interactable = editor->history().canUndo();
    if (redoButton)
        redoButton->interactable = editor->history().canRedo();
}

void LevelEditorUI::SetSettingsMenuVisible(bool isVisible) {
    UISoundManager::Click();
    if (!settingsMenu)
        return;
    if (isVisible) {
        settingsMenu->Show();
        Time::SetTimeScale(0);
    } else {
        settingsMenu->Hide();
        Time::SetTimeScale(1);
    }
    SetPanning(!isVisible);
}

void LevelEditorUI::SetPanning(bool on) {
    if (Camera* c = editor ? editor->editorCamera : nullptr)
        if (auto* le = c->gameObject().GetComponent<LE_Camera>()) {
            le->panningEnabled = on;
            if (le->mobileJoystick)
                le->mobileJoystick->SetEnabled(on);
        }
}

}  // namespace vh
