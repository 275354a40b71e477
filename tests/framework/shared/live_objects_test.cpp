#include "framework/shared/object.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class CLiveProbe : public IObject {};

// Many objects share the remembered slots: each answer still follows the object's own life,
// whether or not it was asked about before it went.
TEST(LiveObjects, AnObjectIsLiveFromItsMarkingUntilItsDestructor)
{
    EXPECT_FALSE(IObject::IsLiveObject(nullptr));
    constexpr int kCount = 300;  // several to a slot
    std::vector<std::unique_ptr<CLiveProbe>> objects;
    for (int i = 0; i < kCount; i++)
        objects.push_back(std::make_unique<CLiveProbe>());
    for (int i = 0; i < kCount; i++) {
        EXPECT_FALSE(IObject::IsLiveObject(objects[i].get())) << i;  // never handed to scripts
        objects[i]->MarkScriptReachable();
    }
    for (int round = 0; round < 2; round++) {  // the second round finds the ones remembered
        for (int i = 0; i < kCount; i++)
            EXPECT_TRUE(IObject::IsLiveObject(objects[i].get())) << i;
    }
    std::vector<const IObject *> gone;
    for (int i = 0; i < kCount; i += 2) {
        gone.push_back(objects[i].get());
        objects[i].reset();
    }
    for (const IObject *object : gone)
        EXPECT_FALSE(IObject::IsLiveObject(object));
    for (int i = 1; i < kCount; i += 2)
        EXPECT_TRUE(IObject::IsLiveObject(objects[i].get())) << i;
}

TEST(LiveObjects, AnObjectAskedAboutAndDestroyedIsNotLiveEvenWhenItsSlotIsAskedAgain)
{
    auto object = std::make_unique<CLiveProbe>();
    object->MarkScriptReachable();
    const IObject *const address = object.get();
    ASSERT_TRUE(IObject::IsLiveObject(address));
    ASSERT_TRUE(IObject::IsLiveObject(address));
    object.reset();
    EXPECT_FALSE(IObject::IsLiveObject(address));
    EXPECT_FALSE(IObject::IsLiveObject(address));
    // A copy of a live object is a new object: not live until it is marked itself.
    CLiveProbe original;
    original.MarkScriptReachable();
    const CLiveProbe copy(original);
    EXPECT_TRUE(IObject::IsLiveObject(&original));
    EXPECT_FALSE(IObject::IsLiveObject(&copy));
}

}  // namespace
