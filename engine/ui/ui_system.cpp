#include "engine/ui/ui_system.h"

#include <algorithm>

#include "engine/core/application.h"
#include "engine/core/component_cast.h"
#include "engine/core/game_object.h"
#include "engine/core/scene.h"
#include "engine/input/input.h"
#include "engine/ui/canvas.h"
#include "engine/ui/canvas_group.h"
#include "engine/ui/font_cache.h"
#include "engine/ui/graphic.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_mask.h"
#include "engine/ui/rect_transform.h"

namespace vh {
namespace {

constexpr float kDragThreshold = 10.0f;  // pixels a press moves before it becomes a drag

// What the walk carries from an element to its children: the mask clip and the combined state
// of the canvas groups above.
struct WalkState {
    UIRect clip;
    bool clipped = false;
    float alpha = 1;
    bool blocksRaycasts = true;
};

// Calls visit(graphic, state) for every active, enabled graphic under `o`, in drawing order.
// Group opacity and blocking are combined on the way down, so each element is looked at once.
template <class Visit>
void Walk(GameObject& o, WalkState state, const Visit& visit) {
    if (!o.activeInHierarchy() || o.IsDestroyed()) return;
    std::vector<Component*> components = o.GetComponents<Component>();
    for (Component* c : components) {
        if (auto* g = ComponentCast<CanvasGroup>(c); g && g->enabled()) {
            if (g->ignoreParentGroups) {
                state.alpha = g->alpha;
                state.blocksRaycasts = g->blocksRaycasts;
            } else {
                state.alpha *= g->alpha;
                state.blocksRaycasts = state.blocksRaycasts && g->blocksRaycasts;
            }
        } else if (auto* m = ComponentCast<RectMask2D>(c); m && m->enabled()) {
            if (auto* rt = o.GetComponent<RectTransform>()) {
                UIRect r = rt->worldRect();
                state.clip = state.clipped ? state.clip.Intersect(r) : r;
                state.clipped = true;
            }
        }
    }
    for (Component* c : components)
        if (auto* g = ComponentCast<Graphic>(c); g && g->enabled()) visit(*g, state);
    Transform& t = o.transform();
    for (int i = 0; i < t.childCount(); ++i) Walk(t.GetChild(i)->gameObject(), state, visit);
}

// The first component, from `start` up through its parents, implementing I; `owner` gets its
// object.
template <class I>
I* FindHandler(GameObject* start, GameObject** owner = nullptr) {
    // Only a stale reference starts from an object switched off (nothing inactive is under a
    // pointer); its parents never took part in the press, so they get nothing either.
    if (!start || !start->activeInHierarchy()) return nullptr;
    for (GameObject* o = start; o; o = o->transform().parent() ? &o->transform().parent()->gameObject() : nullptr) {
        if (o->IsDestroyed()) return nullptr;
        for (Component* c : o->GetComponents<Component>()) {
            if (!c->isActiveAndEnabled()) continue;
            if (auto* h = ComponentCast<I>(c)) {
                if (owner) *owner = o;
                return h;
            }
        }
    }
    return nullptr;
}

// The first active handler of I on `o` itself. The follow-up events of a press (up, click,
// drag) go to the object that took it (SendToObject) and never on to its parents: a slider's
// drag must not begin or end the drag of the list it sits in.
template <class I>
I* HandlerOn(GameObject* o) {
    if (!o || o->IsDestroyed() || !o->activeInHierarchy()) return nullptr;
    for (Component* c : o->GetComponents<Component>()) {
        if (!c->isActiveAndEnabled()) continue;
        if (auto* h = ComponentCast<I>(c)) return h;
    }
    return nullptr;
}

// Every handler of I on `o` itself.
template <class I, class Call>
void SendToObject(GameObject* o, const Call& call) {
    if (!o || o->IsDestroyed()) return;
    for (Component* c : o->GetComponents<Component>()) {
        if (!c->isActiveAndEnabled()) continue;
        if (auto* h = ComponentCast<I>(c)) call(*h);
    }
}

int Depth(const GameObject& o) {
    int d = 0;
    for (const Transform* t = o.transform().parent(); t; t = t->parent()) ++d;
    return d;
}

}  // namespace

UISystem::UISystem() = default;
UISystem::~UISystem() = default;

void UISystem::RegisterCanvas(Canvas* canvas) {
    if (std::find(canvases_.begin(), canvases_.end(), canvas) == canvases_.end()) canvases_.push_back(canvas);
}

void UISystem::UnregisterCanvas(Canvas* canvas) { std::erase(canvases_, canvas); }

std::vector<Canvas*> UISystem::Canvases() const {
    std::vector<Canvas*> out;
    for (Canvas* c : canvases_) {
        if (c->IsDestroyed() || !c->isActiveAndEnabled()) continue;
        // Nested canvases draw as part of their parent's tree.
        Transform* p = c->transform().parent();
        if (p && p->gameObject().GetComponentInParent<Canvas>(true)) continue;
        out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) {
        return a->sortingOrder != b->sortingOrder ? a->sortingOrder < b->sortingOrder : a->serial() < b->serial();
    });
    return out;
}

std::vector<UIHit> UISystem::RaycastAll(Vec2 point) const {
    std::vector<UIHit> hits;
    RectTransform::FrozenFrames frozen;
    for (Canvas* c : Canvases()) {
        Walk(c->gameObject(), WalkState{}, [&](Graphic& g, const WalkState& s) {
            if (!g.raycastTarget || !s.blocksRaycasts) return;
            if (s.clipped && !s.clip.Contains(point)) return;
            if (!g.HitTest(point)) return;
            hits.push_back({&g, &g.gameObject()});
        });
    }
    std::reverse(hits.begin(), hits.end());
    return hits;
}

GameObject* UISystem::TopObject(Vec2 position) const {
    auto hits = RaycastAll(position);
    return hits.empty() ? nullptr : hits.front().gameObject;
}

bool UISystem::IsPointerOverUI(int pointerId) const {
    auto it = pointers_.find(pointerId);
    if (it == pointers_.end()) return false;
    if (it->second.down) return it->second.overUI;
    return IsOverUI(it->second.data.position);
}

void UISystem::SetSelected(GameObject* object) {
    GameObject* old = selected_.get();
    if (old == object) return;
    selected_ = object;
    SendToObject<IDeselectHandler>(old, [](IDeselectHandler& h) { h.OnDeselect(); });
    SendToObject<ISelectHandler>(object, [](ISelectHandler& h) { h.OnSelect(); });
}

void UISystem::UpdateHover(PointerState& p, GameObject* target) {
    std::vector<GameObject*> chain;
    for (GameObject* o = target; o; o = o->transform().parent() ? &o->transform().parent()->gameObject() : nullptr)
        chain.push_back(o);
    // Leave what is no longer under the pointer, deepest first.
    std::vector<Ref<GameObject>> kept;
    for (auto& ref : p.entered) {
        GameObject* o = ref.get();
        // An object switched off has already reset itself (OnDisable); forgetting it means it
        // is entered afresh once it is back under the pointer.
        if (!o || !o->activeInHierarchy()) continue;
        if (std::find(chain.begin(), chain.end(), o) == chain.end()) {
            SendToObject<IPointerExitHandler>(o, [&](IPointerExitHandler& h) { h.OnPointerExit(p.data); });
        } else {
            kept.push_back(ref);
        }
    }
    // Enter what is newly under it, outermost first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        GameObject* o = *it;
        if (!o->activeInHierarchy()) continue;
        bool known = std::any_of(kept.begin(), kept.end(), [&](const Ref<GameObject>& r) { return r.get() == o; });
        if (known) continue;
        SendToObject<IPointerEnterHandler>(o, [&](IPointerEnterHandler& h) { h.OnPointerEnter(p.data); });
        kept.push_back(o);
    }
    p.entered = std::move(kept);
    p.hovered = target;
}

void UISystem::HandleDown(PointerState& p, Vec2 position) {
    p.data.delta = position - p.data.position;
    p.data.position = position;
    p.data.pressPosition = position;
    p.data.pressed = true;
    p.data.dragging = false;
    p.down = true;
    GameObject* target = TopObject(position);
    p.overUI = target != nullptr;
    UpdateHover(p, target);

    GameObject* owner = nullptr;
    if (FindHandler<IPointerDownHandler>(target, &owner)) {
        p.press = owner;
        p.data.pointerPress = owner;
        // Every handler on the object hears it (a scrollbar and a watcher of its presses).
        SendToObject<IPointerDownHandler>(owner, [&](IPointerDownHandler& h) { h.OnPointerDown(p.data); });
    } else {
        p.press = Ref<GameObject>();
    }
    owner = nullptr;
    p.clickTarget = FindHandler<IPointerClickHandler>(target, &owner) ? owner : nullptr;
    if (!p.press.get()) p.data.pointerPress = p.clickTarget.get();
    p.clickEligible = true;
    owner = nullptr;
    p.drag = FindHandler<IDragHandler>(target, &owner) ? owner : nullptr;

    owner = nullptr;
    FindHandler<ISelectHandler>(target, &owner);
    SetSelected(owner);
}

void UISystem::HandleMove(PointerState& p, Vec2 position) {
    p.data.delta = position - p.data.position;
    p.data.position = position;
    UpdateHover(p, TopObject(position));
    if (!p.down) return;
    GameObject* drag = p.drag.get();
    if (!drag) return;
    float threshold = HandlerOn<IInstantDragHandler>(drag) ? 0.0f : kDragThreshold;
    if (!p.data.dragging && (position - p.data.pressPosition).Magnitude() >= threshold) {
        p.data.dragging = true;
        p.clickEligible = false;
        SendToObject<IBeginDragHandler>(drag, [&](IBeginDragHandler& h) { h.OnBeginDrag(p.data); });
    }
    if (p.data.dragging) SendToObject<IDragHandler>(p.drag.get(), [&](IDragHandler& h) { h.OnDrag(p.data); });
}

void UISystem::HandleUp(PointerState& p, Vec2 position) {
    if (position != p.data.position) HandleMove(p, position);
    p.data.pressed = false;
    SendToObject<IPointerUpHandler>(p.press.get(), [&](IPointerUpHandler& h) { h.OnPointerUp(p.data); });
    if (p.clickEligible && p.clickTarget.get()) {
        GameObject* owner = nullptr;
        FindHandler<IPointerClickHandler>(TopObject(position), &owner);
        if (owner && owner == p.clickTarget.get())
            SendToObject<IPointerClickHandler>(owner, [&](IPointerClickHandler& h) { h.OnPointerClick(p.data); });
    }
    if (p.data.dragging)
        SendToObject<IEndDragHandler>(p.drag.get(), [&](IEndDragHandler& h) { h.OnEndDrag(p.data); });
    p.down = false;
    p.data.dragging = false;
    p.data.pointerPress = nullptr;
    p.press = Ref<GameObject>();
    p.clickTarget = Ref<GameObject>();
    p.drag = Ref<GameObject>();
}

void UISystem::ProcessEvents() {
    UpdateLayouts();
    for (const PointerEvent& e : Input::pointerEvents()) {
        PointerState& p = pointers_[e.id];
        p.data.pointerId = e.id;
        switch (e.kind) {
            case PointerEvent::Down:
                if (!p.down) HandleDown(p, e.position);
                break;
            case PointerEvent::Move:
                HandleMove(p, e.position);
                break;
            case PointerEvent::Up:
                if (!p.down) break;
                HandleUp(p, e.position);
                if (e.id != 0) {
                    // A finger leaves the glass: it is over nothing any more.
                    UpdateHover(p, nullptr);
                    pointers_.erase(e.id);
                } else {
                    // The mouse stays where it is, but no longer pressed: leave and enter
                    // again so that what reacts to a held pointer sliding over it lets go.
                    GameObject* over = p.hovered.get();
                    UpdateHover(p, nullptr);
                    UpdateHover(p, over);
                }
                break;
        }
    }
    // What lies under a resting pointer changes too (a control switched off and on again, a
    // panel appearing under a held finger): enter and exit follow it every frame.
    for (auto& [id, p] : pointers_)
        if (p.down || id == 0) UpdateHover(p, TopObject(p.data.position));
    if (float wheel = Input::wheelDelta(); wheel != 0) {
        PointerState& mouse = pointers_[0];
        mouse.data.scrollDelta = wheel;
        if (auto* h = FindHandler<IScrollHandler>(TopObject(mouse.data.position))) h->OnScroll(mouse.data);
        mouse.data.scrollDelta = 0;
    }
    GameObject* focus = selected_.get();
    if (focus && !focus->activeInHierarchy()) {
        SetSelected(nullptr);
        focus = nullptr;
    }
    SendToObject<IUpdateSelectedHandler>(focus, [](IUpdateSelectedHandler& h) { h.OnUpdateSelected(); });
}

int UISystem::InstallFrameHook(Application& app) {
    Application* a = &app;
    // Input read once for several lockstep frames counts in the first of them only.
    app.SetBetweenLockstepFrames([] { Input::BeginFrame(); });
    return app.AddFrameStartHook([a] {
        Input::BeginFrame();
        if (UISystem* ui = a->persistentScene().GetSystem<UISystem>()) ui->ProcessEvents();
        if (Scene* s = a->activeScene())
            if (UISystem* ui = s->GetSystem<UISystem>()) ui->ProcessEvents();
    });
}

void UISystem::UpdateLayouts() {
    auto groups = scene().FindObjectsOfType<LayoutGroup>();
    // Inner groups first, so outer groups see their children's final sizes.
    std::stable_sort(groups.begin(), groups.end(), [](LayoutGroup* a, LayoutGroup* b) {
        return Depth(a->gameObject()) > Depth(b->gameObject());
    });
    for (LayoutGroup* g : groups)
        if (g->enabled()) g->Rebuild();
}

void UISystem::Paint(UIDrawList& list) {
    list.Clear();
    UpdateLayouts();
    RectTransform::FrozenFrames frozen;
    for (Canvas* c : Canvases()) {
        Walk(c->gameObject(), WalkState{}, [&](Graphic& g, const WalkState& s) {
            if (s.alpha <= 0 || g.color.a <= 0) return;
            size_t first = list.items().size();
            g.Paint(list, s.alpha);
            for (size_t i = first; i < list.items().size(); ++i) {
                list.items()[i].clip = s.clip;
                list.items()[i].clipped = s.clipped;
            }
        });
    }
}

void UISystem::Render() { Paint(drawList_); }

void UISystem::DrawOverlay(Application& app, UIRenderBackend& backend) {
    if (UISystem* ui = app.persistentScene().GetSystem<UISystem>()) backend.Draw(ui->drawList_, ui->screenSize_);
    if (Scene* s = app.activeScene())
        if (UISystem* ui = s->GetSystem<UISystem>()) backend.Draw(ui->drawList_, ui->screenSize_);
    FontCache::EndFrame();
}

}  // namespace vh
