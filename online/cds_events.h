#pragma once
// The event channels through which the online service reports to the screens. A channel is a
// shared object: the module that raises it and any number of listeners hold the same one, also
// across scenes. Raise calls the listeners from the last registered to the first; a listener
// may unregister itself (or one registered before it) while being called.
//
// Listener components live beside a menu: they register when enabled and unregister when
// disabled, so a hidden menu hears nothing, and pass each raise to their response list.
// CDSCallbackListener is the same without a component, for code that is no screen (the
// command-line client, tests).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/component.h"

namespace vh::online {

// A response list: callbacks bound when a scene is composed, called in order.
template <class... Args>
class CustomEventT {
  public:
    void AddListener(std::function<void(Args...)> f) { calls_.push_back(std::move(f)); }
    void RemoveAllListeners() { calls_.clear(); }
    void Invoke(Args... args) const {
        for (const auto& f : calls_)
            f(args...);
    }
    size_t size() const { return calls_.size(); }

  private:
    std::vector<std::function<void(Args...)>> calls_;
};
using CustomEvent = CustomEventT<>;
using CustomBoolEvent = CustomEventT<bool>;
using CustomIntEvent = CustomEventT<int>;
using CustomFloatEvent = CustomEventT<float>;
using CustomStringEvent = CustomEventT<const std::string&>;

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

// The listener components. Set the channel and the response list before the object is enabled.
template <class... Args>
class CDSListenerComponent : public Component, public CDSChannelListener<Args...> {
  public:
    CustomEventT<Args...> Response;
    void OnEventRaised(Args... args) override { Response.Invoke(args...); }

  protected:
    virtual CDSChannel<Args...>* channel() const = 0;
    void OnEnable() override {
        if (auto* c = channel())
            c->RegisterListener(this);
    }
    void OnDisable() override {
        if (auto* c = channel())
            c->UnregisterListener(this);
    }
};

class CDSEventListener : public CDSListenerComponent<> {
  public:
    CDSEvent* cdsEvent = nullptr;

  protected:
    CDSEvent* channel() const override { return cdsEvent; }
};
class CDSIntEventListener : public CDSListenerComponent<int> {
  public:
    CDSIntEvent* Event = nullptr;

  protected:
    CDSIntEvent* channel() const override { return Event; }
};
class CDSFloatEventListener : public CDSListenerComponent<float> {
  public:
    CDSFloatEvent* Event = nullptr;

  protected:
    CDSFloatEvent* channel() const override { return Event; }
};
class CDSStringEventListener : public CDSListenerComponent<const std::string&> {
  public:
    CDSStringEvent* Event = nullptr;

  protected:
    CDSStringEvent* channel() const override { return Event; }
};

}  // namespace vh::online
