/*
 * Sizes a new scene to the live director's window, or 1024 by 768 without one, and draws its tree.
 */
#include "engine/scene/Scene.h"

#include "engine/scene/Director.h"

namespace engine {

Scene::Scene() {
    Director* d = Director::instance();
    setContentSize(d ? d->getWinSize() : Size(1024, 768));
    setAnchorPoint({0.5f, 0.5f});
    setIgnoreAnchorPointForPosition(true);
}

void Scene::render(Renderer& renderer) { visit(renderer, Affine::identity(), 0); }

}  // namespace engine
