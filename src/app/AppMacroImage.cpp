/*
 * Shows a placeholder in an image view and swaps in the picture of an address once a local file
 * for it can be opened. bind looks for the local file first; only when there is none does it start
 * a download and a repeating timer, which calls poll until the file opens, the view is abandoned
 * or the polls run out. A waiting view has one entry in _pending, holding a reference to the view
 * and the timer's handle, and cancel is the one place that removes both.
 */
#include "app/AppMacroImage.h"

#include <fstream>

#include "app/ShortCode.h"
#include "app/kavoria/kv_log.h"
#include "cpphelper/CoreHelperWrapper.h"
#include "cpphelper/init.h"
#include "engine/scene/Director.h"
#include "engine/ui/ImageView.h"

namespace kv {
namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The local file of an address, "" while there is none (the native part answers with at most
// one character then).
std::string localFile(const std::string& address) {
    if (!cpphelper::NativeWrappers::find()) return {};
    std::string path = ::CoreHelper::getInstance().getFilePath(address);
    return path.size() > 1 ? path : std::string();
}

engine::Scheduler* globalScheduler() {
    auto* d = engine::Director::instance();
    return d ? &d->getScheduler() : nullptr;
}

}  // namespace

bool ImageBindings::isPictureAddress(const std::string& address) {
    if (!startsWith(address, "http://") && !startsWith(address, "https://")) return false;
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7F) return false;  // no blanks or control bytes in an address
    return address.find("://") + 3 < address.size();
}

// The timers capture this object, so they have to be unscheduled before it goes; cancel erases the
// entry, which is what ends the loop.
ImageBindings::~ImageBindings() {
    while (!_pending.empty()) cancel(const_cast<engine::ImageView*>(_pending.begin()->first));
}

void ImageBindings::cancel(engine::ImageView* view) {
    auto it = _pending.find(view);
    if (it == _pending.end()) return;
    if (engine::Scheduler* s = globalScheduler(); s && it->second.timer) s->unschedule(it->second.timer);
    _pending.erase(it);
}

void ImageBindings::bind(engine::ImageView* view, const std::string& address) {
    if (!view) return;
    cancel(view);
    view->ignoreContentAdaptWithSize(false);
    view->loadTexture(kPlaceholder);
    if (address.empty()) return;
    if (!isPictureAddress(address)) {
        logWARNING("picture address refused: not an http or https address");
        return;
    }
    if (std::string file = localFile(address); !file.empty()) {
        view->loadTexture(file);
        return;
    }
    if (!cpphelper::NativeWrappers::find()) return;
    ::CoreHelper::getInstance().downloadFile(address);
    engine::Scheduler* s = globalScheduler();
    if (!s) return;
    Poll& p = _pending[view];
    p.view = view;
    p.address = address;
    // The repeat count excludes the first run: 1 + 19 repeats give the 20 polls that poll counts
    // up to.
    p.timer = s->schedule([this, view](float) { poll(view); }, nullptr, kPollSeconds, kMaxPolls - 1, 0, false);
}

void ImageBindings::poll(const engine::ImageView* key) {
    auto it = _pending.find(key);
    if (it == _pending.end()) return;
    Poll& p = it->second;
    ++p.polls;
    const bool last = p.polls >= kMaxPolls;
    // Only the binding still holds the view: it is gone from the screen, leave it be.
    if (p.view->getReferenceCount() == 1 && !p.view->getParent()) {
        cancel(p.view.get());
        return;
    }
    std::string file = localFile(p.address);
    if (!file.empty()) {
        if (std::ifstream(file, std::ios::binary).good()) {
            // cancel erases the entry, and p with it, so this reference keeps the view alive for
            // the loadTexture below.
            engine::RefPtr<engine::ImageView> view = p.view;
            cancel(view.get());
            view->loadTexture(file);
            return;
        }
        // A file that does not open is not final: the entry stays and the next poll tries again,
        // unless this was the last.
        logERROR("cannot open the downloaded picture " + file);
    }
    if (last) cancel(p.view.get());  // the placeholder stays
}

}  // namespace kv

void ovImageBinding(engine::ImageView* view, const std::string& address) {
    if (!view) return;
    if (auto* b = kv::ImageBindingsGlobal::find()) {
        b->bind(view, address);
        return;
    }
    // Without the library's binding table (tests of single screens): the placeholder only.
    view->ignoreContentAdaptWithSize(false);
    view->loadTexture(kv::ImageBindings::kPlaceholder);
}
