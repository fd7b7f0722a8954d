#pragma once
// The paged pay-table dialog of a machine: one page picture at a time (prefix + page + ".png",
// stretched to the page image's own size), left and right buttons that turn the pages in a ring,
// and a button back to the game. The pages come from atlas frames (which the opener has loaded)
// or from image files. Each opening starts at the first page.

#include <string>
#include <utility>

#include "app/ui/dialogs/BaseUI.h"

namespace engine {
class ImageView;
}

namespace kv {

class PayTable : public BaseUI {
public:
    static constexpr const char kName[] = "PayTable";
    // The machine room's table.
    static constexpr const char kRoomLayout[] = "PayTableRadididAvuv.csb";
    static constexpr const char kRoomPrefix[] = "radidid_avuv_";
    // The pages of the room's machine: machine 1's ring of four, or the older machines' own pages
    // (their pays and features differ from machine 1's). Returns the prefix and the last page.
    static std::pair<const char*, int> roomPages(int machine) {
        if (machine == 2) return {"dolphin_pays_", 3};
        if (machine == 3) return {"volcano_pays_", 3};
        return {kRoomPrefix, 4};
    }

    static engine::RefPtr<PayTable> create(const std::string& layout, const std::string& prefix, int first, int last,
                                           bool atlas) {
        return engine::make<PayTable>(layout, prefix, first, last, atlas);
    }
    PayTable(const std::string& layout, const std::string& prefix, int first, int last, bool atlas);

    int page() const { return _page; }
    // The name of the picture on show.
    std::string pageImage() const;
    engine::Node* node(std::string_view pathInPanel) const;

    void moveLeft();
    void moveRight();

private:
    void showPage();

    std::string _prefix;
    int _first;
    int _last;
    bool _atlas;
    int _page;
    engine::ImageView* _content = nullptr;
};

}  // namespace kv
