#pragma once
// The older five-of-a-kind layer (g5OfaKind): no amount, no count-up, nothing credited; see
// kvv_bigwin.h.

#include "app/kavoria/kvv_bigwin.h"

namespace kvv {

class FiveOfAKind : public SingleAwardLayer {
public:
    static const SingleAwardStyle kStyle;
    static engine::RefPtr<FiveOfAKind> create(int64_t chips = 0, Callback callback = {}) {
        return engine::make<FiveOfAKind>(chips, std::move(callback));
    }
    FiveOfAKind(int64_t chips, Callback callback) : SingleAwardLayer(kStyle, chips, std::move(callback)) {}
};

struct FiveOfAKindTag {
    static constexpr const char name[] = "g5OfaKind";
};
using FiveOfAKindGlobal = kv::Global<const SingleAwardClass<FiveOfAKind>, FiveOfAKindTag>;
inline const SingleAwardClass<FiveOfAKind>& g5OfaKind() { return FiveOfAKindGlobal::get(); }

}  // namespace kvv
