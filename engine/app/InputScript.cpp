/*
 * Parses a script into a list of steps and plays it one frame at a time. parse checks every line
 * before it stores anything and resets the playback state; step then counts frames, sends due
 * releases, and runs steps from _next on until one is not due or cannot run yet. run returns false
 * for "try again next frame", and step turns too many such tries into a failure. Presses made by
 * taps and holds leave their release in _pendingUps, which later frames work off.
 */
#include "engine/app/InputScript.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/scene/Director.h"
#include "engine/scene/Node.h"
#include "engine/scene/Scene.h"

namespace engine {
namespace {

// How long a step that names a node waits for it when the script gives no limit: 10 s.
constexpr int64_t kDefaultNodeWait = 600;
// Frames and counts beyond this are typing mistakes, not plans (about 46 hours at 60 Hz).
constexpr int64_t kMaxFrames = 10'000'000;

// Comparing p with the end rejects trailing characters: "12" passes, "12x" fails although
// from_chars reads 12 from it.
bool parseInt(const std::string& s, int64_t& out) {
    const char* b = s.data();
    const char* e = b + s.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e;
}

// stof throws when there is no number or it is out of range; both become a plain false. The used
// count rejects leftovers, as in "12px".
bool parseNumber(const std::string& s, float& out) {
    try {
        std::size_t used = 0;
        out = std::stof(s, &used);
        return used == s.size();
    } catch (...) {
        return false;
    }
}

std::string describe(const InputScript::Step& s) {
    // Indexed by the enum's value, so the order must match Action in the header; a new action
    // needs its name at the same place.
    static const char* names[] = {"down", "move", "up", "cancel", "tap", "hold", "wait", "quit", "type", "shot", "gone"};
    std::string t = names[static_cast<int>(s.action)];
    if (!s.node.empty()) t += " @" + s.node;
    if (!s.text.empty()) t += " " + s.text;
    return t;
}

// A node can have its own flag set and still be hidden by a parent, so the walk goes up to the
// root.
bool visibleInScene(const Node* n) {
    if (!n || !n->isRunning()) return false;
    for (const Node* p = n; p; p = p->getParent())
        if (!p->isVisible()) return false;
    return true;
}

}  // namespace

bool InputScript::parse(const std::string& text, std::string& error) {
    _steps.clear();
    // Steps are gathered locally and moved into _steps after the last line passes, so a bad line
    // leaves the list empty rather than half filled.
    std::vector<Step> steps;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        // The cut happens before the line is split, so a '#' also ends a node name or a text to
        // type. Splitting at white space means neither can contain blanks.
        if (auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
        std::istringstream words(raw);
        std::vector<std::string> w;
        for (std::string x; words >> x;) w.push_back(x);
        if (w.empty()) continue;

        Step s;
        s.line = lineNo;
        std::size_t i = 0;
        if (w[0] == "at" || w[0] == "after") {
            if (w.size() < 2 || !parseInt(w[1], s.frame) || s.frame < 0 || s.frame > kMaxFrames)
                return fail("'" + w[0] + "' needs a frame count from 0");
            s.relative = w[0] == "after";
            i = 2;
        } else {
            // s.frame stays 0, so the step is due on the frame the previous one ran, and both can
            // run in the same frame.
            s.relative = true;  // no time given: right after the step before
        }
        if (i >= w.size()) return fail("an action is missing");
        const std::string& a = w[i++];
        if (a == "down") s.action = Action::Down;
        else if (a == "move") s.action = Action::Move;
        else if (a == "up") s.action = Action::Up;
        else if (a == "cancel") s.action = Action::Cancel;
        else if (a == "tap") s.action = Action::Tap;
        else if (a == "hold") s.action = Action::Hold;
        else if (a == "wait") s.action = Action::Wait;
        else if (a == "quit") s.action = Action::Quit;
        else if (a == "type") s.action = Action::Type;
        else if (a == "shot") s.action = Action::Shot;
        else if (a == "gone") s.action = Action::Gone;
        else return fail("unknown action '" + a + "'");

        if (s.action == Action::Type || s.action == Action::Shot) {
            if (i >= w.size()) return fail(a + (s.action == Action::Type ? " needs the text to type" : " needs a file"));
            s.text = w[i++];
        } else if (s.action != Action::Quit) {
            if (i >= w.size()) return fail(a + " needs a point (X Y) or a node (@NAME)");
            // A node takes one word and a point two; i moves on accordingly, so the optional parts
            // below are read from the right place.
            if (w[i][0] == '@') {
                s.node = w[i].substr(1);
                if (s.node.empty()) return fail("an empty node name");
                ++i;
            } else if (s.action == Action::Wait || s.action == Action::Gone) {
                return fail(a + " needs a node (@NAME)");
            } else {
                float x = 0, y = 0;
                if (i + 1 >= w.size() || !parseNumber(w[i], x) || !parseNumber(w[i + 1], y))
                    return fail(a + " needs a point (X Y) or a node (@NAME)");
                s.point = Vec2{x, y};
                i += 2;
            }
        }
        if (s.action == Action::Hold) {
            if (i >= w.size() || !parseInt(w[i], s.frames) || s.frames < 1 || s.frames > kMaxFrames)
                return fail("hold needs the frames to hold, 1 or more");
            ++i;
        }
        if (s.action == Action::Wait || s.action == Action::Gone) {
            s.frames = kDefaultNodeWait;
            // The limit may be left out, so the word "id" must not be read as one: "gone @A id 2"
            // keeps the default, "gone @A 30 id 2" waits 30 frames. A limit of 0 is accepted and
            // allows just the first try.
            if (i < w.size() && w[i] != "id") {
                if (!parseInt(w[i], s.frames) || s.frames < 0 || s.frames > kMaxFrames)
                    return fail(a + "'s limit must be a frame count");
                ++i;
            }
        }
        if (i + 1 < w.size() && w[i] == "id") {
            int64_t id = 0;
            if (!parseInt(w[i + 1], id) || id < 0 || id > 9) return fail("a touch id is 0 to 9");
            s.touchId = static_cast<int>(id);
            i += 2;
        }
        // Each part above advanced i past what it used, so any word left over is an error instead
        // of being ignored.
        if (i != w.size()) return fail("unexpected '" + w[i] + "'");
        steps.push_back(std::move(s));
    }
    _steps = std::move(steps);
    _next = 0;
    _frame = 0;
    _lastRan = 0;
    _waitingSince = -1;
    _pendingUps.clear();
    _failure.clear();
    _shots.clear();
    _quit = false;
    _log.clear();
    return true;
}

bool InputScript::load(const std::string& path, std::string& error) {
    std::ifstream f(path);
    if (!f) {
        error = "cannot read " + path;
        return false;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    return parse(ss.str(), error);
}

Node* InputScript::findNode(Director& director, const std::string& path) {
    Scene* scene = director.getRunningScene();
    if (!scene) return nullptr;
    const std::size_t slash = path.find('/');
    const std::string first = path.substr(0, slash);
    Node* n = scene->getName() == first ? scene : scene->findChildByName(first);
    // Without a slash the first name is the whole path. The return is also needed because npos + 1
    // would wrap to 0 and search for the full path again below the node.
    if (!n || slash == std::string::npos) return n;
    return n->getChildByPath(std::string_view(path).substr(slash + 1));
}

std::optional<Vec2> InputScript::nodeCentre(Director& director, const std::string& path) {
    Node* n = findNode(director, path);
    if (!visibleInScene(n)) return std::nullopt;
    const Size size = n->getContentSize();
    // Half the content size is a point in the node's own coordinates, (50, 20) for a 100 by 40
    // node, and is then converted to world space.
    return n->convertToWorldSpace(Vec2{size.width / 2, size.height / 2});
}

bool InputScript::run(const Step& s, Director& director, InputSink& input) {
    Vec2 p{};
    if (s.action == Action::Gone) {
        // The test is reversed here: a missing or hidden node is success. A false return leaves no
        // log line, so a long wait logs once, when it ends.
        if (nodeCentre(director, s.node)) return false;  // still shown
        _log.push_back("frame " + std::to_string(_frame) + ": " + describe(s));
        return true;
    }
    if (!s.node.empty()) {
        auto c = nodeCentre(director, s.node);
        if (!c) return false;  // not there yet
        p = *c;
    } else if (s.point) {
        p = *s.point;
    }
    char where[64];
    std::snprintf(where, sizeof where, " at (%.0f, %.0f)", p.x, p.y);
    const bool placed = !s.node.empty() || s.point;
    _log.push_back("frame " + std::to_string(_frame) + ": " + describe(s) + (placed ? where : ""));
    switch (s.action) {
    case Action::Down: input.touchBegan(s.touchId, p); break;
    case Action::Move: input.touchMoved(s.touchId, p); break;
    case Action::Up: input.touchEnded(s.touchId, p); break;
    case Action::Cancel: input.touchCancelled(s.touchId, p); break;
    case Action::Tap:
        input.touchBegan(s.touchId, p);
        // The point is stored with the release, so the touch ends where it began even if the node
        // moves meanwhile.
        _pendingUps.push_back({_frame + 1, s.touchId, p});
        break;
    case Action::Hold:
        input.touchBegan(s.touchId, p);
        // A hold of 5 begun on frame 12 is released on frame 17.
        _pendingUps.push_back({_frame + s.frames, s.touchId, p});
        break;
    case Action::Wait: break;
    case Action::Quit: _quit = true; break;
    case Action::Type: input.textInput(s.text); break;
    case Action::Shot: _shots.push_back(s.text); break;
    case Action::Gone: break;  // handled above
    }
    return true;
}

void InputScript::step(Director& director, InputSink& input) {
    ++_frame;
    // Releases of taps and holds first, so a tap on the frame after another one sees it ended.
    for (std::size_t i = 0; i < _pendingUps.size();) {
        if (_pendingUps[i].frame <= _frame) {
            // Copied because erase invalidates the element. It leaves the list before touchEnded
            // is called, and i stays put since the next entry moved into its place.
            const PendingUp up = _pendingUps[i];
            _pendingUps.erase(_pendingUps.begin() + static_cast<std::ptrdiff_t>(i));
            input.touchEnded(up.touchId, up.point);
        } else {
            ++i;
        }
    }
    // Several steps can run in one frame. The releases above are outside this loop, so touches
    // still held are let go even after a failure or a quit.
    while (!failed() && !_quit && _next < _steps.size()) {
        const Step& s = _steps[_next];
        // If the previous step ran on frame 12, "after 3" is due on 15. An "at" frame that has
        // already passed is due at once, so steps keep their order.
        const int64_t due = s.relative ? _lastRan + s.frame : s.frame;
        if (_frame < due) return;
        // Set on the first due frame and kept during retries, so time spent before the step was
        // due does not count against its limit.
        if (_waitingSince < 0) _waitingSince = _frame;
        if (!run(s, director, input)) {
            const bool waits = s.action == Action::Wait || s.action == Action::Gone;
            // For a hold, s.frames is how long to press, not how long to wait for the node, so
            // only wait and gone take their limit from it.
            const int64_t limit = waits ? s.frames : kDefaultNodeWait;
            // A step due on frame 10 with the limit 600 fails on frame 610 if that try is also in
            // vain.
            if (_frame - _waitingSince >= limit) {
                _failure = "line " + std::to_string(s.line) + ": node '" + s.node + "' " +
                           (s.action == Action::Gone ? "still shown after " : "not shown within ") +
                           std::to_string(limit) + " frames";
                _log.push_back("frame " + std::to_string(_frame) + ": " + _failure);
            }
            return;
        }
        // The actual frame is kept, not the due one, so a step that waited for its node delays the
        // relative steps after it by the same amount.
        _lastRan = _frame;
        _waitingSince = -1;
        ++_next;
    }
}

}  // namespace engine
