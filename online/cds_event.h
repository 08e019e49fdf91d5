#pragma once
// Event channels: how the online service talks to the screens. A channel is a shared object
// (held by std::shared_ptr) that the raising module and any number of listener components refer
// to, also across scenes. Raise calls the registered listeners from the last registered to the
// first; a listener that unregisters itself while being called does not disturb the rest.
//
// A listener component lives beside a menu or widget, names one channel and one response list,
// registers with its channel each time it is enabled and unregisters each time it is disabled, so
// a disabled listener hears nothing. Registering one listener twice makes it called twice.
//
//   auto started = std::make_shared<CDSStringEvent>();
//   auto* l = panel->AddComponent<CDSStringEventListener>();
//   l->Event = started;
//   l->Response.AddListener([](const std::string& name) { ... });
//   started->Raise("Fort");
//
// Main thread only: the service moves its completions onto the main thread before raising.

#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/ui/ui_event.h"

namespace vh {

// Response lists: ordered callbacks bound when a scene is composed.
using CustomEvent = UIEvent<>;
using CustomBoolEvent = UIEvent<bool>;
using CustomIntEvent = UIEvent<int>;
using CustomFloatEvent = UIEvent<float>;
using CustomStringEvent = UIEvent<const std::string&>;

template <class... A>
class CDSChannelListener;

template <class... A>
class CDSChannel {
  public:
    using Listener = CDSChannelListener<A...>;

    void Raise(A... args) {
        for (int i = static_cast<int>(listeners.size()) - 1; i >= 0; --i)
            if (i < static_cast<int>(listeners.size()))
                listeners[static_cast<size_t>(i)]->OnEventRaised(args...);
    }
    void RegisterListener(Listener* listener) { listeners.push_back(listener); }
    void UnregisterListener(Listener* listener) {
        for (auto it = listeners.begin(); it != listeners.end(); ++it)
            if (*it == listener) {
                listeners.erase(it);
                return;
            }
    }

    std::vector<Listener*> listeners;
};

template <class... A>
class CDSChannelListener : public Component {
  public:
    ~CDSChannelListener() override { Detach(); }

    // Points the listener at `channel`, moving its registration when it is enabled.
    void SetChannel(std::shared_ptr<CDSChannel<A...>> channel) {
        Detach();
        Event = std::move(channel);
        if (isActiveAndEnabled())
            Attach();
    }
    virtual void OnEventRaised(A... args) { Response.Invoke(args...); }

    std::shared_ptr<CDSChannel<A...>> Event;
    UIEvent<A...> Response;

  protected:
    void OnEnable() override { Attach(); }
    void OnDisable() override { Detach(); }

  private:
    void Attach() {
        if (Event && registered_.expired()) {
            Event->RegisterListener(this);
            registered_ = Event;
        }
    }
    void Detach() {
        if (auto channel = registered_.lock())
            channel->UnregisterListener(this);
        registered_.reset();
    }
    std::weak_ptr<CDSChannel<A...>> registered_;
};

using CDSEvent = CDSChannel<>;
using CDSIntEvent = CDSChannel<int>;
using CDSFloatEvent = CDSChannel<float>;
using CDSStringEvent = CDSChannel<const std::string&>;
using CDSEventListener = CDSChannelListener<>;
using CDSIntEventListener = CDSChannelListener<int>;
using CDSFloatEventListener = CDSChannelListener<float>;
using CDSStringEventListener = CDSChannelListener<const std::string&>;

}  // namespace vh
