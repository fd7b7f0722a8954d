#pragma once
// The keyboard focus of text-entry boxes. At most one client has the keyboard; while one has it
// the platform's text input is on (input method, on-screen keyboard) and typed text and editing
// keys go to it; with none, typed text is dropped. The director owns one; a text-entry box
// attaches itself when it starts editing and detaches when it ends. A client that is destroyed
// detaches itself, so the focus never points at a dead box.

#include <string>

#include "engine/render/InputSink.h"

namespace engine {

class TextEntry;

class TextEntryClient {
public:
    TextEntryClient() = default;
    TextEntryClient(const TextEntryClient&) = delete;
    TextEntryClient& operator=(const TextEntryClient&) = delete;
    virtual ~TextEntryClient();

    // UTF-8 text committed by the keyboard or input method.
    virtual void insertText(const std::string& utf8) = 0;
    virtual void keyDown(Key key) = 0;
    // The keyboard went to another client or was taken away; not called for detach() by itself.
    virtual void textEntryDetached() {}

    bool hasTextEntry() const { return _entry != nullptr; }

private:
    friend class TextEntry;
    TextEntry* _entry = nullptr;
};

class TextEntry {
public:
    TextEntry() = default;
    TextEntry(const TextEntry&) = delete;
    TextEntry& operator=(const TextEntry&) = delete;
    ~TextEntry();

    // The platform's switch (not owned; nullptr headless). Set to the current focus state at once.
    void setControl(TextInputControl* control);
    TextInputControl* control() const { return _control; }

    // Gives the keyboard to `client`; the client that had it gets textEntryDetached().
    void attach(TextEntryClient* client);
    // Takes the keyboard from `client` when it has it; text input goes off.
    void detach(TextEntryClient* client);
    // Takes the keyboard from whoever has it (the window lost the focus, a scene switch).
    void detachAll();
    TextEntryClient* client() const { return _client; }
    bool active() const { return _client != nullptr; }

    // From the backend: false when no client has the keyboard.
    bool deliverText(const std::string& utf8);
    bool deliverKey(Key key);

private:
    void release(bool notify);
    void applyControl();

    TextInputControl* _control = nullptr;
    TextEntryClient* _client = nullptr;
};

}  // namespace engine
