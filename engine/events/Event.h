#pragma once
// Events delivered by the event dispatcher: touches and custom (named) events.

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/Geometry.h"
#include "engine/base/Ref.h"
#include "engine/base/Value.h"

namespace engine {

class Node;

// One finger from press to release. Locations are in design coordinates.
class Touch : public Ref {
public:
    Touch(int id, Vec2 p) : _id(id), _start(p), _prev(p), _point(p) {}
    int getId() const { return _id; }
    Vec2 getLocation() const { return _point; }
    Vec2 getPreviousLocation() const { return _prev; }
    Vec2 getStartLocation() const { return _start; }
    Vec2 getDelta() const { return _point - _prev; }
    // Moves the touch: the current location becomes the previous one.
    void moveTo(Vec2 p) {
        _prev = _point;
        _point = p;
    }

private:
    int _id;
    Vec2 _start, _prev, _point;
};

class Event {
public:
    enum class Type { Touch, Custom };
    explicit Event(Type t) : _type(t) {}
    virtual ~Event() = default;
    Type getType() const { return _type; }
    // Listeners after the current one do not get the event.
    void stopPropagation() { _stopped = true; }
    bool isStopped() const { return _stopped; }
    // The node of the scene-graph listener being called, else nullptr.
    Node* getCurrentTarget() const { return _currentTarget; }
    void setCurrentTarget(Node* n) { _currentTarget = n; }

private:
    Type _type;
    bool _stopped = false;
    Node* _currentTarget = nullptr;
};

class EventTouch : public Event {
public:
    enum class EventCode { BEGAN, MOVED, ENDED, CANCELLED };
    EventTouch(EventCode code, std::vector<Touch*> touches) : Event(Type::Touch), _code(code), _touches(std::move(touches)) {}
    EventCode getEventCode() const { return _code; }
    const std::vector<Touch*>& getTouches() const { return _touches; }

private:
    EventCode _code;
    std::vector<Touch*> _touches;
};

// A named event with one payload value, `_usedata`.
class EventCustom : public Event {
public:
    explicit EventCustom(std::string_view name, Value data = {}) : Event(Type::Custom), _usedata(std::move(data)), _name(name) {}
    const std::string& getEventName() const { return _name; }
    void setUserData(Value v) { _usedata = std::move(v); }
    const Value& getUserData() const { return _usedata; }

    Value _usedata;

private:
    std::string _name;
};

}  // namespace engine
