#pragma once
// Base of the data models: a dispatcher of the model's own (screens listen on the model, not on
// the event centre), an initialised flag and EVT_MODEL_INIT, sent each time the model was filled.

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

    kv::EventDispatcher& events() { return _eventDispatcher; }
    void sendEvent(std::string_view name, const engine::Value& param = engine::Value::nil()) {
        _eventDispatcher.sendEvent(name, param);
    }
    bool hasInit() const { return _hasInit; }
    const std::string& modelName() const { return _modelName; }

protected:
    // Sets the flag (never reset) and tells the model's listeners; the parameter is the model's name.
    void onInitComplete() {
        _hasInit = true;
        sendEvent(EVT_MODEL_INIT, _modelName);
    }

private:
    kv::EventDispatcher _eventDispatcher;
    bool _hasInit = false;
    std::string _modelName;
};

}  // namespace kvm
