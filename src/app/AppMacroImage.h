#pragma once
// Pictures from addresses (`ovImageBinding`): an image view shows the placeholder
// "person_icon_default.png" at once, and the picture of the address once the native part has
// it on the device (it downloads on demand; the file is polled every second, 20 times at most,
// on the global scheduler).
//
// Picture addresses come from other players, so only http and https addresses are fetched; the
// native part stores a download under a name made from a hash of the address, never from the
// address text. A view has at most one pending binding: binding it again cancels the earlier
// one, and a binding whose view nobody but the binding holds any more (it left its tree and was
// dropped) ends at its next poll without touching the view.

#include <map>
#include <string>

#include "app/kavoria/kv_global.h"
#include "engine/base/Ref.h"
#include "engine/base/Scheduler.h"
#include "engine/ui/ImageView.h"

namespace kv {

class ImageBindings {
public:
    static constexpr const char kPlaceholder[] = "person_icon_default.png";
    static constexpr int kMaxPolls = 20;
    static constexpr float kPollSeconds = 1;

    ~ImageBindings();
    void bind(engine::ImageView* view, const std::string& address);
    void cancel(engine::ImageView* view);
    bool pending(const engine::ImageView* view) const { return _pending.count(view) != 0; }
    size_t pendingCount() const { return _pending.size(); }

    static bool isPictureAddress(const std::string& address);

private:
    struct Poll {
        engine::RefPtr<engine::ImageView> view;
        std::string address;
        int polls = 0;
        engine::Scheduler::Handle timer = 0;
    };
    void poll(const engine::ImageView* key);

    std::map<const engine::ImageView*, Poll> _pending;
};

struct ImageBindingsTag {
    static constexpr const char name[] = "ImageBindings";
};
using ImageBindingsGlobal = Global<ImageBindings, ImageBindingsTag>;

}  // namespace kv

void ovImageBinding(engine::ImageView* view, const std::string& address);
