#include "editor/snapshot_scene.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/editor_scene.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/ref.h"
#include "engine/core/scene.h"
#include "engine/core/templates.h"
#include "engine/core/transform.h"
#include "engine/io/jpeg.h"
#include "engine/io/settings_store.h"
#include "engine/render/camera.h"
#include "engine/render/graphics.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/render_view.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/image.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_system.h"
#include "engine/ui/text.h"
#include "engine/ui/ui_builder.h"
#include "level/block_templates.h"
#include "level/ground_switcher.h"
#include "level/io_helper.h"
#include "level/level_data_manager.h"
#include "ui/localized_text.h"
#include "ui/sound_managers.h"

namespace vh {

namespace {

constexpr const char* kBoundTemplate = "SnapshotBoundPost";

void RegisterBoundPost() {
    if (Templates::Has(kBoundTemplate))
        return;
    Templates::Register(kBoundTemplate, [](Scene& s) {
        GameObject* post = s.CreateGameObject(kBoundTemplate);
        GameObject* box = s.CreateGameObject("Post", &post->transform());
        box->transform().SetLocalPosition({0, 0.5f, 0});
        box->transform().SetLocalScale({1, 1, 1});
        static auto look = Material::Make(Color::Hex(0x59616b));
        box->AddComponent<MeshRenderer>(Mesh::Box(), look);
        return post;
    });
}

// Keeps a screen frame over the area the markers span, so the maker sees what the picture holds.
class CaptureFrame : public Component {
  public:
    SnapshotManager* manager = nullptr;
    RectTransform* edges[4] = {};

  protected:
    void LateUpdate() override {
        Rect r = manager->getSnapshotRect();
        auto* canvasRt = gameObject().GetComponent<RectTransform>();
        float scale = canvasRt ? canvasRt->worldScale().x : 1;
        if (scale <= 0)
            scale = 1;
        const float t = 3;
        const Rect rects[4] = {{r.x - t, r.y - t, r.width + 2 * t, t},
                               {r.x - t, r.yMax(), r.width + 2 * t, t},
                               {r.x - t, r.y, t, r.height},
                               {r.xMax(), r.y, t, r.height}};
        for (int i = 0; i < 4; ++i) {
            edges[i]->SetSize({rects[i].width / scale, rects[i].height / scale});
            edges[i]->pivot = {0, 0};
            edges[i]->SetPosition({rects[i].x, rects[i].y});
        }
    }
};

}  // namespace

void SnapshotManager::Awake() {
    levelName = IOHelper::tempLevelName;
}

void SnapshotManager::MakeSnapshot() {
    if (inProcess)
        return;
    inProcess = true;
    StartRoutine("capture", Capture());
}

Rect SnapshotManager::getSnapshotRect() const {
    Camera* cam = Camera::main();
    if (!cam || !leftUpperPoint)
        return {};
    auto screen = [cam](GameObject* g) {
        return cam->WorldToScreenPoint(g->transform().position());
    };
    Vec3 lu = screen(leftUpperPoint), ru = screen(rightUpperPoint), lb = screen(leftBottomPoint),
         rb = screen(rightBottomPoint);
    return {lu.x, lb.y, ru.x - lu.x, ru.y - rb.y};
}

Routine SnapshotManager::Capture() {
    // The picture is read on a later frame, after the one that holds it has been shown.
    Screen::KeepFrames keep;
    if (canvas)
        canvas->SetActive(false);
    // The picture is the level only: every canvas of the scene is off while it is drawn, so
    // neither the loading panel (still fading when the button is pressed at once) nor a toast
    // or notice can end up in it. They come back once the picture is read.
    std::vector<Ref<Canvas>> hidden;
    if (UISystem* ui = scene().GetSystem<UISystem>())
        for (Canvas* c : ui->Canvases()) {
            c->SetEnabled(false);
            hidden.emplace_back(c);
        }
    // The frame drawn after this one holds no interface; read it back on the next frame.
    co_await NextFrame{};
    co_await NextFrame{};
    Rect rect = getSnapshotRect();
    Picture shot = Screen::Capture(rect);
    for (const Ref<Canvas>& c : hidden)
        if (Canvas* live = c.get())
            live->SetEnabled(true);
    Log::Info("S: ", rect.x, ",", rect.y, " w: ", rect.width, " h: ", rect.height);
    if (shot.empty()) {
        // No picture to read (a run without a screen): a dark picture of the framed size.
        RectInt r = RoundRect(rect);
        shot = Picture(std::max(1, r.width), std::max(1, r.height));
    }
    Log::Info("ORIGINAL SIZE: ", shot.width(), "x", shot.height(),
              " ASPECT: ", float(shot.width()) / std::max(1, shot.height()));
    Picture scaled = shot.Rescaled(kWidth, kHeight);
    Log::Info("COMPRESSED SIZE: ", scaled.width(), "x", scaled.height(),
              " ASPECT: ", float(scaled.width()) / scaled.height());
    std::vector<uint8_t> bytes = EncodeJpeg(scaled, kQuality);
    std::string error;
    if (!levelDataManager || !levelDataManager->SavePreview(IOHelper::tempDirectory(),
                                                            IOHelper::tempLevelName, bytes, &error))
        Log::Error("The preview could not be written: " + error);
    else
        SettingsStore::SetInt("snapshot", 1);
    if (SceneLoader::Instance)
        SceneLoader::Instance->Load(SceneLoader::LEVEL_EDITOR);
}

std::vector<SceneStage> SnapshotScene::Stages(const std::shared_ptr<EditorSceneParts>& parts) {
    return {
        {"snapshot", [parts](Scene& s) {
             RenderView& rv = RenderView::Of(s);
             rv.lighting().fogEnd = 0;
             BlockTemplates::Register(ObjectContainer::Default());
             EditorScene::RegisterTemplates();
             RegisterBoundPost();

             GameObject* ground = s.CreateGameObject("Ground");
             ground->transform().SetPosition({0, -0.01f, 30});
             ground->transform().SetLocalScale({120, 1, 120});
             auto* switcher = ground->AddComponent<GroundSwitcher>();
             switcher->groundMaterials = LoadShippedGroundMaterials();
             switcher->groundRenderer = ground->AddComponent<MeshRenderer>(
                 Mesh::Plane(), switcher->groundMaterials.empty()
                                    ? Material::Make(Color::Hex(0x4a7a3a))
                                    : switcher->groundMaterials[0]);
             switcher->groundRenderer->castShadows = false;

             GameObject* root = s.CreateGameObject("Snapshot");
             auto* m = root->AddComponent<LevelDataManager>();
             m->sceneType = LevelDataManager::SceneType::Snapshot;
             m->groundSwitcher = switcher;
             m->boundObject = Templates::Get(kBoundTemplate);
             m->defaultLevelObjects = LevelDataManager::DefaultBaseBarrier();
             m->generalObjects = {{{0, 0}, Templates::Get("EditorBase")}};
             m->InitBatching();
             const std::string path =
                 IOHelper::getLevelFilePath(IOHelper::tempLevelName, IOHelper::mainFilename,
                                            IOHelper::dataFileExtension, true);
             std::string error;
             if (!m->LoadLevelData(path, true, false, &error))
                 Log::Error("Snapshot: " + error);
             m->LoadAdditionalData(IOHelper::getLevelFilePath(IOHelper::tempLevelName,
                                                              IOHelper::additionalDataFileName,
                                                              IOHelper::dataFileExtension, true),
                                   &error);
             m->GenerateLevelBounds(false);
             m->SpawnDefaultObjects(false);

             // Frame the playfield with its posts, in the picture's shape.
             int32_t left = 0, right = 0, upper = 0;
             m->FindLevelBoundPoints(left, right, upper);
             float x0 = left - 1.5f, x1 = right + 1.5f, z0 = -1.5f, z1 = upper + 1.5f;
             const float aspect = float(SnapshotManager::kWidth) / SnapshotManager::kHeight;
             float w = x1 - x0, h = z1 - z0;
             if (w / h < aspect)
                 w = h * aspect;
             else
                 h = w / aspect;
             const float cx = (x0 + x1) / 2, cz = (z0 + z1) / 2;
             auto marker = [&](const char* name, float x, float z) {
                 GameObject* g = s.CreateGameObject(name);
                 g->transform().SetPosition({x, 0, z});
                 return g;
             };
             auto* snap = root->AddComponent<SnapshotManager>();
             snap->levelDataManager = m;
             snap->leftUpperPoint = marker("Left Upper Point", cx - w / 2, cz + h / 2);
             snap->rightUpperPoint = marker("Right Upper Point", cx + w / 2, cz + h / 2);
             snap->leftBottomPoint = marker("Left Bottom Point", cx - w / 2, cz - h / 2);
             snap->rightBottomPoint = marker("Right Bottom Point", cx + w / 2, cz - h / 2);

             GameObject* camObject = s.CreateGameObject("Snapshot Camera");
             camObject->SetTag("MainCamera");
             auto* cam = camObject->AddComponent<Camera>();
             cam->orthographic = true;
             // Room around the frame for the controls, whatever the window's shape.
             cam->orthographicSize = h / 2 / 0.78f;
             cam->backgroundColor = Color::Hex(0x1d2530);
             camObject->transform().SetPosition({cx, 30, cz});
             camObject->transform().SetRotation(Quat::Euler(90, 0, 0));
             // Wide windows show the height; narrow ones must show the whole width.
             struct FitWidth : Component {
                 Camera* cam = nullptr;
                 float w = 0, h = 0;
                 void LateUpdate() override {
                     Rect px = cam->pixelRect();
                     float a = px.height > 0 ? px.width / px.height : 1;
                     cam->orthographicSize = std::max(h / 2 / 0.78f, w / 2 / 0.92f / a);
                 }
             };
             auto* fit = camObject->AddComponent<FitWidth>();
             fit->cam = cam;
             fit->w = w;
             fit->h = h;

             UIBuilder ui(s);
             Transform& c = parts->canvas->transform();
             GameObject* controls = s.CreateGameObject("Snapshot Controls", &c);
             auto* crt = controls->AddComponent<RectTransform>();
             crt->StretchToParent();
             snap->canvas = controls;
             auto* frame = controls->AddComponent<CaptureFrame>();
             frame->manager = snap;
             for (int i = 0; i < 4; ++i) {
                 Image* e = ui.Image(controls->transform(), "Capture Frame Edge", {0, 0}, {10, 10},
                                     Color::Hex(0xf0c24a));
                 e->raycastTarget = false;
                 frame->edges[i] = e->gameObject().GetComponent<RectTransform>();
                 frame->edges[i]->SetAnchor({0, 0});
             }
             Button* capture =
                 ui.Button(controls->transform(), "Snapshot Capture Button", "", {0, 0}, {300, 64});
             auto* brt = capture->gameObject().GetComponent<RectTransform>();
             brt->SetAnchor({0.5f, 0});
             brt->pivot = {0.5f, 0};
             brt->anchoredPosition = {0, 12};
             capture->gameObject().GetComponent<Image>()->color = Color::Hex(0x3b7a4a);
             Text* label = ui.Label(capture->transform(), "Snapshot Capture Label", "", {0, 0},
                                    {300, 64}, 24);
             label->bold = true;
             label->raycastTarget = false;
             LocalizedText::Attach(label, "Snapshot/CAPTURE");
             capture->onClick.AddListener([snap] {
                 UISoundManager::Click();
                 snap->MakeSnapshot();
             });
             Text* hint =
                 ui.Label(controls->transform(), "Snapshot Hint", "", {0, 0}, {700, 36}, 20);
             auto* hrt = hint->gameObject().GetComponent<RectTransform>();
             hrt->SetAnchor({0.5f, 1});
             hrt->pivot = {0.5f, 1};
             hrt->anchoredPosition = {0, -8};
             hint->raycastTarget = false;
             LocalizedText::Attach(hint, "Snapshot/HINT");
         }}};
}

}  // namespace vh
