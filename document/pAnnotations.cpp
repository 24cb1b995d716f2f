/*
 * Keeps one page's annotation objects in a vector, in insertion order. Handles come from a counter
 * that only ever grows, so a handle freed by Destroy or Clear is never given out again by the same
 * container.
 */
#include "document/pAnnotations.h"

#include <algorithm>

namespace paxid {

std::intptr_t TAnnContainer::Insert(TAnnObject object) {
    // The pre-increment makes the first handle 1, which keeps 0 free for "no object". Any handle
    // the caller put in the object is overwritten.
    object.Handle = ++FLastHandle;
    FObjects.push_back(std::move(object));
    return FObjects.back().Handle;
}

bool TAnnContainer::Destroy(std::intptr_t handle) {
    const auto found =
        std::find_if(FObjects.begin(), FObjects.end(), [handle](const TAnnObject& o) { return o.Handle == handle; });
    if (found == FObjects.end()) {
        return false;
    }
    FObjects.erase(found);
    return true;
}

void TAnnContainer::Clear() { FObjects.clear(); }

const TAnnObject* TAnnContainer::Find(std::intptr_t handle) const {
    const auto found =
        std::find_if(FObjects.begin(), FObjects.end(), [handle](const TAnnObject& o) { return o.Handle == handle; });
    return found == FObjects.end() ? nullptr : &*found;
}

bool TAnnContainer::SetRect(std::intptr_t handle, const TAnnRect& rect) {
    for (TAnnObject& object : FObjects) {
        if (object.Handle == handle) {
            object.Rect = rect;
            return true;
        }
    }
    return false;
}

}  // namespace paxid
