#pragma once
// The node types layout files know by name, and how a loaded child joins its parent (scroll views
// and list views take their children into their inner container or item list).

#include <functional>
#include <string>

#include "engine/layout/LayoutLoader.h"

namespace engine {

void registerBuiltinLayoutTypes(const std::function<void(const std::string&, LayoutLoader::Factory)>& add);
// Adds a loaded child to a loaded parent at z-order `z`.
void addLayoutChild(Node* parent, Node* child, int z);
// Work after the children are in (list views lay out their items).
void finishLayoutNode(Node* node, const Value& desc, LayoutLoadContext& ctx);

}  // namespace engine
