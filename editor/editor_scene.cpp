#include "editor/editor_scene.h"

#include <cmath>
#include <memory>
#include <string>

#include "controls/editor_icons.h"
#include "editor/le_camera.h"
#include "editor/level_editor.h"
#include "editor/level_editor_ui.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/core/templates.h"
#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/procedural_textures.h"
#include "engine/render/render_view.h"
#include "engine/render/texture.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "engine/ui/ui_system.h"
#include "level/block_templates.h"
#include "level/ground_switcher.h"
#include "level/level_data_manager.h"
#include "level/object_container.h"
#include "level/tag_helper.h"
#include "ui/localized_text.h"
#include "ui/sound_managers.h"
#include "ui/ui_editor_notification.h"
#include "ui/ui_notification.h"

namespace vh {

namespace {

constexpr const char* kBaseTemplate = "EditorBase";
constexpr const char* kStartTemplate = "EditorPlayerStart";

// Looks of the tools, for the cursor that shows what a touch will do.
Color ToolColor(const LevelEditor& e) {
    if (e.currentToolType == LevelEditor::ToolType::Erase)
        return Color::Hex(0xff5a6e);
    switch (e.currentCategoryID) {
        case 0:
            return Color::Hex(0xd06a40);
        case 1:
            return Color::Hex(0xd8e0ea);
        case 2:
            return Color::Hex(0x5ccf62);
        case 3:
            return Color::Hex(0x56a6ff);
        case 4:
            return Color::Hex(0xe6f6ff);
        default:
            return Color::Hex(0xf4d84a);
    }
}

MeshRenderer* Box(Scene& s, const char* name, Transform* parent, Vec3 pos, Vec3 size,
                  const std::shared_ptr<Material>& m) {
    GameObject* g = s.CreateGameObject(name, parent);
    g->transform().SetLocalPosition(pos);
    g->transform().SetLocalScale(size);
    auto* r = g->AddComponent<MeshRenderer>(Mesh::Box(), m);
    r->castShadows = false;
    return r;
}

// The cell grid's picture: one cell per tile, a thin line on its lower and left edges.
std::shared_ptr<Texture> GridTexture() {
    const int n = 32;
    auto t = std::make_shared<Texture>(n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            bool line = x == 0 || y == n - 1;
            t->SetPixel(x, y, 12, 18, 24, line ? 150 : 0);
        }
    return t;
}

// Shows, over the cell under the pointer, a frame in the current tool's colour; a reserved cell
// shows it dark red and crossed, since nothing can be painted there.
class EditorCursor : public Component {
  public:
    LevelEditor* editor = nullptr;
    GameObject* frame = nullptr;
    GameObject* cross = nullptr;
    std::vector<MeshRenderer*> parts;
    MeshRenderer* fill = nullptr;

  protected:
    void LateUpdate() override {
        std::optional<LevelCell> cell;
        Vec2 p =
            Input::touchCount() == 1 ? Input::touches().front().position : Input::mousePosition();
        if (editor && !editor->IsOverUI(p) && Input::touchCount() <= 1)
            cell = editor->CellAtScreenPoint(p);
        frame->SetActive(cell.has_value());
        if (!cell)
            return;
        const bool reserved = LevelEditor::isForbiddenCell(*cell);
        Color c = reserved ? Color::Hex(0x8a1020) : ToolColor(*editor);
        for (MeshRenderer* r : parts)
            r->material()->color = c;
        fill->material()->color = Color(c.r, c.g, c.b, reserved ? 0.15f : 0.28f);
        cross->SetActive(reserved);
        frame->transform().SetPosition({float(cell->x), 0, float(cell->z)});
    }
};

EditorCursor* BuildCursor(Scene& s, LevelEditor* editor) {
    GameObject* root = s.CreateGameObject("Editor Cursor");
    auto* cursor = root->AddComponent<EditorCursor>();
    cursor->editor = editor;
    GameObject* frame = s.CreateGameObject("Cursor Frame", &root->transform());
    cursor->frame = frame;
    Transform* f = &frame->transform();
    auto unlit = [] {
        auto m = Material::Make(Color::White());
        m->unlit = true;
        return m;
    };
    // Above the tallest block, so the frame is never hidden from the camera above.
    const float y = 1.35f, w = 0.08f;
    auto edge = unlit();
    for (auto [pos, size] : {std::pair<Vec3, Vec3>{{0, y, 0.5f}, {1 + w, 0.02f, w}},
                             {{0, y, -0.5f}, {1 + w, 0.02f, w}},
                             {{0.5f, y, 0}, {w, 0.02f, 1 + w}},
                             {{-0.5f, y, 0}, {w, 0.02f, 1 + w}}})
        cursor->parts.push_back(Box(s, "Cursor Edge", f, pos, size, edge));
    auto fillLook = unlit();
    fillLook->transparent = true;
    cursor->fill = Box(s, "Cursor Fill", f, {0, y - 0.01f, 0}, {1, 0.01f, 1}, fillLook);
    GameObject* cross = s.CreateGameObject("Cursor Cross", f);
    cursor->cross = cross;
    for (float a : {45.0f, -45.0f}) {
        MeshRenderer* bar =
            Box(s, "Cursor Cross Bar", &cross->transform(), {0, y, 0}, {1.2f, 0.02f, w}, edge);
        bar->transform().SetLocalRotation(Quat::Euler(0, a, 0));
    }
    frame->SetActive(false);
    return cursor;
}

void BuildWorld(Scene& s, EditorSceneParts& parts) {
    RenderView& rv = RenderView::Of(s);
    Lighting& light = rv.lighting();
    light.direction = Vec3{-0.35f, -1.0f, 0.25f}.Normalized();
    light.fogEnd = 0;

    BlockTemplates::Register(ObjectContainer::Default());
    EditorScene::RegisterTemplates();

    // The ground under the level, in the level's chosen look.
    GameObject* ground = s.CreateGameObject("Ground");
    const float size = EditorScene::kGridSize;
    ground->transform().SetPosition({0.5f, -0.01f, size * 0.5f - 0.5f});
    ground->transform().SetLocalScale({size, 1, size});
    auto* switcher = ground->AddComponent<GroundSwitcher>();
    switcher->groundMaterials = LoadShippedGroundMaterials();
    for (auto& m : switcher->groundMaterials) {
        // One texture repeat per cell reads as a busy carpet under the grid: one per 2 cells.
        auto copy = std::make_shared<Material>(*m);
        copy->tiling = {size / 2, size / 2};
        m = copy;
    }
    switcher->groundRenderer = ground->AddComponent<MeshRenderer>(
        Mesh::Plane(), switcher->groundMaterials.empty() ? Material::Make(Color::Hex(0x4a7a3a))
                                                         : switcher->groundMaterials[0]);
    switcher->groundRenderer->castShadows = false;

    // The cell grid: lines on the cell edges (cell centres are whole numbers), row 0 first.
    GameObject* grid = s.CreateGameObject("Cell Grid");
    grid->transform().SetPosition({0.5f, 0.005f, size * 0.5f - 0.5f});
    grid->transform().SetLocalScale({size, 1, size});
    auto gridLook = Material::Make(GridTexture());
    gridLook->tiling = {size, size};
    gridLook->transparent = true;
    gridLook->unlit = true;
    grid->AddComponent<MeshRenderer>(Mesh::Plane(), gridLook)->castShadows = false;
    // The smallest playfield every level has (columns -6..6, rows 0..13), outlined.
    auto fieldLook = Material::Make(Color(1, 0.93f, 0.7f, 0.85f));
    fieldLook->unlit = true;
    fieldLook->transparent = true;
    const float l = -6.5f, r = 6.5f, b = -0.5f, t = 13.5f, th = 0.07f;
    Transform* g = &grid->transform();
    GameObject* field = s.CreateGameObject("Default Field", nullptr);
    Box(s, "Field Edge", &field->transform(), {0, 0.01f, b}, {r - l + th, 0.01f, th}, fieldLook);
    Box(s, "Field Edge", &field->transform(), {0, 0.01f, t}, {r - l + th, 0.01f, th}, fieldLook);
    Box(s, "Field Edge", &field->transform(), {l, 0.01f, (b + t) / 2}, {th, 0.01f, t - b},
        fieldLook);
    Box(s, "Field Edge", &field->transform(), {r, 0.01f, (b + t) / 2}, {th, 0.01f, t - b},
        fieldLook);
    (void)g;

    // The camera looks straight down; painting rays meet the grid at the cell under the finger.
    GameObject* camObject = s.CreateGameObject("Editor Camera");
    camObject->SetTag("MainCamera");
    auto* cam = camObject->AddComponent<Camera>();
    cam->orthographic = true;
    cam->orthographicSize = 8;
    cam->backgroundColor = Color::Hex(0x1d2530);
    camObject->transform().SetPosition({0, 9, 6});
    camObject->transform().SetRotation(Quat::Euler(90, 0, 0));
    auto* le = camObject->AddComponent<LE_CameraOrtographic>();
    le->minCameraSize = 4;
    le->maxCameraSize = 30;
    le->minXZ = {-size / 2, -2};
    le->maxXZ = {size / 2, size};

    // The level and its editor.
    GameObject* root = s.CreateGameObject("Level Editor");
    auto* manager = root->AddComponent<LevelDataManager>();
    manager->sceneType = LevelDataManager::SceneType::LevelEditor;
    manager->useStaticBatching = false;
    manager->groundSwitcher = switcher;
    manager->defaultLevelObjects = LevelDataManager::DefaultBaseBarrier();
    manager->generalObjects = {{{0, 0}, Templates::Get(kBaseTemplate)},
                               {{-2, 0}, Templates::Get(kStartTemplate)}};
    UINotification* notice = parts.notice;
    manager->showFirstEnemyHint = [notice] {
        if (notice)
            notice->Show(12);
    };
    auto* editor = root->AddComponent<LevelEditor>();
    editor->levelDataManager = manager;
    editor->editorCamera = cam;
    editor->levelSize = {size, size};
    editor->cellGrid = grid;
    manager->levelPreview = [editor]() -> const Picture* {
        return editor->levelPreview ? &*editor->levelPreview : nullptr;
    };
    BuildCursor(s, editor);
}

}  // namespace

void EditorScene::RegisterTemplates() {
    // The editor's blocks: the catalogue's, dressed in the game's painted looks so each kind
    // reads at a glance from above (a plain colour makes a row of bricks one slab). Brick parts
    // are inset a little so a partial brick shows its shape.
    static const struct {
        const char* name;
        std::shared_ptr<Material> look;
        bool inset;
    } looks[] = {
        {"BrickEditor", Material::Make(ProceduralTextures::Brick(64)), true},
        {"MetalEditor", Material::Make(ProceduralTextures::MetalPlate(64)), false},
        {"ForestEditor", Material::Make(ProceduralTextures::Leaves(64)), false},
        {"WaterEditor", Material::Make(ProceduralTextures::Water(64)), false},
        {"IceEditor", Material::Make(ProceduralTextures::Ice(64)), false},
    };
    for (const auto& l : looks) {
        Template base = Templates::Get(l.name);
        if (!base)
            continue;
        auto look = l.look;
        const bool inset = l.inset;
        Templates::Register(l.name, [base, look, inset](Scene& s) -> GameObject* {
            GameObject* o = base.Instantiate(s);
            if (!o)
                return o;
            for (MeshRenderer* r : o->GetComponentsInChildren<MeshRenderer>(true)) {
                r->SetMaterial(look);
                if (inset && &r->gameObject() != o) {
                    Vec3 sc = r->transform().localScale();
                    r->transform().SetLocalScale({sc.x * 0.9f, sc.y, sc.z * 0.9f});
                }
            }
            return o;
        });
    }
    if (Templates::Has(kBaseTemplate))
        return;
    Templates::Register(kBaseTemplate, [](Scene& s) {
        GameObject* base = s.CreateGameObject(kBaseTemplate);
        auto pedestal = Material::Make(Color::Hex(0x6b5a3a));
        auto emblem = Material::Make(Color::Hex(0xf0c24a));
        Box(s, "Pedestal", &base->transform(), {0, -0.3f, 0}, {0.9f, 0.4f, 0.9f}, pedestal);
        Box(s, "Emblem", &base->transform(), {0, 0.1f, 0}, {0.5f, 0.4f, 0.5f}, emblem);
        Box(s, "Wing", &base->transform(), {0, 0.05f, 0}, {0.8f, 0.15f, 0.2f}, emblem);
        return base;
    });
    Templates::Register(kStartTemplate, [](Scene& s) {
        GameObject* start = s.CreateGameObject(kStartTemplate);
        auto look = Material::Make(Color::Hex(0x3fbf5a));
        Box(s, "Start Pad", &start->transform(), {0, -0.45f, 0}, {0.8f, 0.05f, 0.8f}, look);
        auto arrow = Material::Make(Color::Hex(0xe8f8ea));
        Box(s, "Start Arrow", &start->transform(), {0, -0.4f, 0.1f}, {0.16f, 0.05f, 0.5f}, arrow);
        return start;
    });
}

std::vector<SceneStage> EditorScene::Stages(const std::shared_ptr<EditorSceneParts>& parts) {
    return {
        {"editor world", [parts](Scene& s) { BuildWorld(s, *parts); }, 1},
        {"editor screen",
         [parts](Scene& s) {
             UIBuilder ui(s);
             LevelEditorUI::Build(ui, *parts, LevelEditor::Instance);
         }},
        {"open level",
         [](Scene&) {
             LevelEditor* e = LevelEditor::Instance;
             e->OpenStartLevel();
             if (LevelEditorUI::Instance)
                 LevelEditorUI::Instance->AfterOpen();
         },
         2},
    };
}

}  // namespace vh
