#pragma once
// The event channels through which the online service reports to the screens. A channel is a
// shared object: the module that raises it and any number of listeners hold the same one, also
// across scenes. Raise calls the listeners from the last registered to the first; a listener
// may unregister itself (or one registered before it) while being called.
//
// Listener components live beside a menu: they register when enabled and unregister when
// disabled, so a hidden menu hears nothing, and pass each raise to their response list:
//
//   auto* l = panel->AddComponent<CDSStringEventListener>();
//   l->SetChannel(main->onContentUploadStarted);
//   l->Response.AddListener([](const std::string& name) { ... });
//
// Main thread only: the service moves its completions onto the main thread before raising.
// CDSCallbackListener is the same without a component, for code that is no screen (the
// command-line client, tests).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"
#include "engine/ui/ui_event.h"

namespace vh::online {

// Response lists: ordered callbacks bound when a scene is composed.
using CustomEvent = UIEvent<>;
using CustomBoolEvent = UIEvent<bool>;
using CustomIntEvent = UIEvent<int>;
using CustomFloatEvent = UIEvent<float>;
using CustomStringEvent = UIEvent<const std::string&>;

template <class... Args>
class CDSChannelListener {
  public:
    virtual ~CDSChannelListener() = default;
    virtual void OnEventRaised(Args... args) = 0;
};

template <class... Args>
class CDSChannel {
  public:
    using Listener = CDSChannelListener<Args...>;

    void Raise(Args... args) {
        for (size_t i = listeners.size(); i-- > 0;) {
            if (i < listeners.size())
                listeners[i]->OnEventRaised(args...);
        }
    }
    void RegisterListener(Listener* l) { listeners.push_back(l); }
    void UnregisterListener(Listener* l) {
        for (auto it = listeners.begin(); it != listeners.end(); ++it) {
            if (*it == l) {
                listeners.erase(it);
                return;
            }
        }
    }

    std::vector<Listener*> listeners;
};

using CDSEvent = CDSChannel<>;
using CDSIntEvent = CDSChannel<int>;
using CDSFloatEvent = CDSChannel<float>;
using CDSStringEvent = CDSChannel<const std::string&>;

// A listener outside any scene: registers for as long as it lives.
template <class... Args>
class CDSCallbackListener : public CDSChannelListener<Args...> {
  public:
    CDSCallbackListener(CDSChannel<Args...>* channel, std::function<void(Args...)> f)
        : channel_(channel), f_(std::move(f)) {
        if (channel_)
            channel_->RegisterListener(this);
    }
    ~CDSCallbackListener() override {
        if (channel_)
            channel_->UnregisterListener(this);
    }
    CDSCallbackListener(const CDSCallbackListener&) = delete;
    CDSCallbackListener& operator=(const CDSCallbackListener&) = delete;
    void OnEventRaised(Args... args) override { f_(args...); }

  private:
    CDSChannel<Args...>* channel_;
    std::function<void(Args...)> f_;
};

// The listener components. A listener registers with its channel each time it is enabled and
// unregisters each time it is disabled or destroyed, so a hidden menu hears nothing; a channel
// that goes away first (a module of an older scene) leaves it harmlessly unregistered. Set the
// channel before the object is enabled, or through SetChannel at any time.
template <class... Args>
class CDSListenerComponent : public Component, public CDSChannelListener<Args...> {
  public:
    using Channel = CDSChannel<Args...>;

    ~CDSListenerComponent() override { Detach(); }

    // Points the listener at `channel`, moving its registration when it is enabled.
    void SetChannel(std::shared_ptr<Channel> channel) {
        Detach();
        channelField() = std::move(channel);
        if (isActiveAndEnabled())
            Attach();
    }
    void OnEventRaised(Args... args) override { Response.Invoke(args...); }

    UIEvent<Args...> Response;

  protected:
    virtual std::shared_ptr<Channel>& channelField() = 0;
    void OnEnable() override { Attach(); }
    void OnDisable() override { Detach(); }

  private:
    void Attach() {
        const std::shared_ptr<Channel>& channel = channelField();
        if (channel && registered_.expired()) {
            channel->RegisterListener(this);
            registered_ = channel;
        }
    }
    void Detach() {
        if (auto channel = registered_.lock())
            channel->UnregisterListener(this);
        registered_.reset();
    }
    std::weak_ptr<Channel> registered_;
};

class CDSEventListener : public CDSListenerComponent<> {
  public:
    std::shared_ptr<CDSEvent> cdsEvent;

  protected:
    std::shared_ptr<CDSEvent>& channelField() override { return cdsEvent; }
};
class CDSIntEventListener : public CDSListenerComponent<int> {
  public:
    std::shared_ptr<CDSIntEvent> Event;

  protected:
    std::shared_ptr<CDSIntEvent>& channelField() override { return Event; }
};
class CDSFloatEventListener : public CDSListenerComponent<float> {
  public:
    std::shared_ptr<CDSFloatEvent> Event;

  protected:
    std::shared_ptr<CDSFloatEvent>& channelField() override { return Event; }
};
class CDSStringEventListener : public CDSListenerComponent<const std::string&> {
  public:
    std::shared_ptr<CDSStringEvent> Event;

  protected:
    std::shared_ptr<CDSStringEvent>& channelField() override { return Event; }
};

}  // namespace vh::online
