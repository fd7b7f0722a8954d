/*
 * Moves the keyboard between clients and keeps the two links of a pairing, _client here and _entry
 * in the client, set and cleared together. Changes of focus end in applyControl, so the platform's
 * text input follows them. Delivered text and keys go straight to the holder.
 */
#include "engine/events/TextEntry.h"

namespace engine {

TextEntryClient::~TextEntryClient() {
    if (_entry) _entry->detach(this);
}

TextEntry::~TextEntry() {
    if (_client) _client->_entry = nullptr;
    // Cleared first, so active() is false and applyControl turns the input off.
    _client = nullptr;
    applyControl();
}

void TextEntry::setControl(TextInputControl* control) {
    _control = control;
    applyControl();
}

void TextEntry::applyControl() {
    if (_control && _control->textInputActive() != active()) _control->setTextInputActive(active());
}

void TextEntry::release(bool notify) {
    TextEntryClient* old = _client;
    if (!old) return;
    // Both links go before the notice, so a client may attach again from textEntryDetached.
    _client = nullptr;
    old->_entry = nullptr;
    if (notify) old->textEntryDetached();
}

void TextEntry::attach(TextEntryClient* client) {
    if (client == _client) return;
    if (client && client->_entry && client->_entry != this) client->_entry->detach(client);
    release(true);
    // The old client may have attached another from its detach notice; this call still wins.
    release(true);
    _client = client;
    if (client) client->_entry = this;
    applyControl();
}

void TextEntry::detach(TextEntryClient* client) {
    if (!client || client != _client) return;
    release(false);
    applyControl();
}

void TextEntry::detachAll() {
    release(true);
    applyControl();
}

bool TextEntry::deliverText(const std::string& utf8) {
    if (!_client) return false;
    if (!utf8.empty()) _client->insertText(utf8);
    return true;
}

bool TextEntry::deliverKey(Key key) {
    if (!_client) return false;
    _client->keyDown(key);
    return true;
}

}  // namespace engine
