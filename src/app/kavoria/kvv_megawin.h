/*
 * Binds the shared single-award layer to one fixed style: create() and the constructor only pass
 * the chip amount and callback on, with kStyle added, and gMegaWin() hands out the one const class
 * object for it.
 */
#pragma once
// The older mega-win layer (gMegaWin); see kvv_bigwin.h.

#include "app/kavoria/kvv_bigwin.h"

namespace kvv {

class MegaWin : public SingleAwardLayer {
public:
    static const SingleAwardStyle kStyle;
    static engine::RefPtr<MegaWin> create(int64_t chips, Callback callback = {}) {
        return engine::make<MegaWin>(chips, std::move(callback));
    }
    MegaWin(int64_t chips, Callback callback) : SingleAwardLayer(kStyle, chips, std::move(callback)) {}
};

struct MegaWinTag {
    static constexpr const char name[] = "gMegaWin";
};
using MegaWinGlobal = kv::Global<const SingleAwardClass<MegaWin>, MegaWinTag>;
inline const SingleAwardClass<MegaWin>& gMegaWin() { return MegaWinGlobal::get(); }

}  // namespace kvv
