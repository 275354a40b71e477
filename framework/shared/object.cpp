/*
 * Keeps the set of live script-reachable objects behind IObject::IsLiveObject. Marking lists an
 * address once; a check that misses the recent table looks here and refills its slot; destruction
 * clears both before objectGone is told.
 */
#include "framework/shared/object.h"

#include "framework/shared/framework_services.h"

#include <unordered_set>

namespace {

// Never destroyed: objects with static storage may go after any other static.
std::unordered_set<const IObject *> &LiveObjects()
{
    static auto *const objects = new std::unordered_set<const IObject *>();
    return *objects;
}

}  // namespace

void IObject::MarkScriptReachable()
{
    if (!m_scriptReachable) {
        LiveObjects().insert(this);
        m_scriptReachable = true;
    }
}

bool IObject::IsListedLive(const IObject *object)
{
    if (LiveObjects().count(object) == 0)
        return false;
    s_recentLive[RecentSlot(object)].store(object, std::memory_order_relaxed);
    return true;
}

void IObject::ForgetLiveObject(const IObject *object)
{
    LiveObjects().erase(object);
    const IObject *expected = object;
    // Clears the slot only if it still holds this object, as another with the same slot may have
    // replaced it.
    s_recentLive[RecentSlot(object)].compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
    if (const auto gone = GetFrameworkServices().objectGone)
        gone(object);
}
