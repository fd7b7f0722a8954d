#pragma once
// Base of the data models: a dispatcher of the model's own (screens listen on the model, not on
// the event centre), an initialised flag and EVT_MODEL_INIT, sent each time the model was filled.

#include <memory>
#include <string>
#include <string_view>

#include "app/kavoria/kv_event_dispatcher.h"

namespace kvm {

class Model {
public:
    static constexpr const char EVT_MODEL_INIT[] = "EVT_MODEL_INIT";

    explicit Model(std::string modelName) : _modelName(std::move(modelName)) {}
    virtual ~Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // Listeners on the model's own dispatcher, with the event centre's rules:
    //     gUser().addEventListener(User::EVT_USER_UPDATE_CHIPS, &RoomScene::onChips, this);
    template <class M, class T>
    void addEventListener(std::string_view name, M method, T* target, int priority = 0) {
        _eventDispatcher.addEventListener(name, method, target, priority);
    }
    kv::ListenerKey addEventListener(std::string_view name, kv::EventDispatcher::Callback fn, const void* target = nullptr,
                                     int priority = 0) {
        return _eventDispatcher.addEventListener(name, std::move(fn), target, priority);
    }
    template <class M, class T>
    void removeEventListener(std::string_view name, M method, const T* target) {
        _eventDispatcher.removeEventListener(name, method, target);
    }
    void removeEventListener(std::string_view name, kv::ListenerKey key, const void* target) {
        _eventDispatcher.removeEventListener(name, key, target);
    }

    kv::EventDispatcher& events() { return _eventDispatcher; }
    void sendEvent(std::string_view name, const engine::Value& param = engine::Value::nil()) {
        _eventDispatcher.sendEvent(name, param);
    }
    bool hasInit() const { return _hasInit; }
    const std::string& modelName() const { return _modelName; }

    // The model as an event parameter: an object Value of type Model that does not own it (models
    // outlive their listeners). Read it with `param.as<kvm::Model>()`.
    engine::Value selfValue() {
        return engine::Value::object(std::shared_ptr<Model>(std::shared_ptr<Model>(), this));
    }

protected:
    // Sets the flag (never reset) and tells the model's listeners, with the model as parameter.
    void onInitComplete() {
        _hasInit = true;
        sendEvent(EVT_MODEL_INIT, selfValue());
    }

private:
    kv::EventDispatcher _eventDispatcher;
    bool _hasInit = false;
    std::string _modelName;
};

}  // namespace kvm
