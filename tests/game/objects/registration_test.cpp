/*
 * Checks what linking in the game classes leaves behind: entries in the class table, creators in
 * the class factory, types in the script binder, and the layer pairs that collide. The first two
 * tests walk one list of expected classes, kBuiltSoFar, and ask each registry about the same name.
 * A third adds a table of its own for the length of a scope, to see its entries come and go
 * together. The last two compare the collision filter with the game classes' layers and with a
 * fixed set of pairs.
 */
#include "objects_fixture.h"

#include "framework/binder/script_binder.h"
#include "framework/entities/class_factory.h"
#include "framework/scripting/game_script_state.h"
#include "game/objects/game_classes.h"
#include "game/objects/vehicle.h"
#include "physics/collision_filter.h"
#include "script/auxlib.h"
#include "tests/support/game_class_layers.h"

#include <cstring>
#include <set>

namespace objects_test {
namespace {

// The classes this library registers, and what each is registered as.
const struct {
    // The plain class name; the script binder knows the same class with a star added, as in
    // "IVehicle*".
    const char *name;
    bool factory;
    bool script;
} kBuiltSoFar[] = {
    {"CDamageableObject", false, true},
    {"IVehicle", false, true},
    {"IVehicleController", false, true},
};

TEST(GameClassRegistration, TheClassesBuiltSoFarAreRegisteredBeforeTheEntry)
{
    // The returned count must equal the length of the list, so a class newly registered by the
    // library fails here until it gets a row above.
    EXPECT_EQ(LinkGameObjectClasses(), std::size(kBuiltSoFar));
    for (const auto &c : kBuiltSoFar) {
        const GameClassEntry *const entry = CGameClassTable::Find(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(ClassFactory::IsRegistered(c.name), c.factory) << c.name;
        // An entry has a create function exactly when the factory knows the class; the three
        // listed so far have none and exist for scripts only.
        EXPECT_EQ(entry->create != nullptr, c.factory) << c.name;
        EXPECT_EQ(CScriptBinder::GetInstance()->IsRegistered(std::string(c.name) + "*"), c.script) << c.name;
    }
    // Every listed entry is listed once.
    std::set<std::string> names;
    // The insert reports false in second when the name is already in the set, which is how a
    // repeated entry shows.
    for (const GameClassEntry &entry : CGameClassTable::GetEntries())
        EXPECT_TRUE(names.insert(entry.className).second) << entry.className;
}

TEST(GameClassRegistration, ScriptTypeNamesAreTheClassNamesWithAStar)
{
    ScriptMemoryLimit memory;
    scr_State *const L = ScriptOpenGameState(&memory);
    ASSERT_NE(L, nullptr);
    for (const auto &c : kBuiltSoFar) {
        const std::string type = std::string(c.name) + "*";
        ASSERT_TRUE(CScriptBinder::GetInstance()->BindType(type)) << type;
        // The bind function builds the class table under exactly that name.
        ScriptPushGlobal(L, type);
        EXPECT_TRUE(scr_istable(L, -1)) << type;
        // Takes the class table off again, so each round starts with the same stack height.
        scr_pop(L, 1);
    }
    ScriptCloseGameState(L);
}

TEST(GameClassRegistration, ATableRemovedTakesItsFactoryEntriesWithIt)
{
    static const GameClassEntry kTable[] = {
        {"CRegistrationProbe", [](const AttributePacket &) -> RWS::CAttributeHandler * { return nullptr; }, 100, true,
         nullptr},
    };
    {
        // The registrar ties the table to this scope: its constructor adds the entries, and its
        // destructor at the closing brace takes them out.
        const CGameClassTableRegistrar registrar(kTable, std::size(kTable));
        EXPECT_TRUE(ClassFactory::IsRegistered("CRegistrationProbe"));
        // The entry asks for 100 and the factory reports 128, so the size is rounded up rather
        // than kept as given.
        EXPECT_EQ(ClassFactory::GetPoolSize("CRegistrationProbe"), 128u);
        EXPECT_NE(CGameClassTable::Find("CRegistrationProbe"), nullptr);
    }
    EXPECT_FALSE(ClassFactory::IsRegistered("CRegistrationProbe"));
    EXPECT_EQ(CGameClassTable::Find("CRegistrationProbe"), nullptr);
}

TEST(GameClassRegistration, TheGameClassLayersCollideWithTheirPartnersEitherWayRound)
{
    for (const auto &[layer, partners] : test_support::GameClassLayers())
        for (const int partner : partners) {
            EXPECT_TRUE(IsLayerPairEnabled(uint32_t(layer), uint32_t(partner))) << layer << " with " << partner;
            EXPECT_TRUE(IsLayerPairEnabled(uint32_t(partner), uint32_t(layer))) << partner << " with " << layer;
        }
}

TEST(GameClassRegistration, LayerPairsThatCollideAndThoseThatDoNot)
{
    // One side listing the other is enough, so each such pair is tried both ways round. A layer
    // does not collide with itself by default: 15 with 15 is off, while 12 with 12 is on.
    const struct {
        uint32_t a, b;
        bool collide;
    } cases[] = {
        {15, 17, true},                    // listed only by the destructible prop's layer
        {17, 15, true},  {10, 11, true},   // listed only by the smart bomb's layer
        {11, 10, true},  {17, 18, false},  // neither lists the other
        {18, 17, false}, {9, 12, false},  {15, 15, false},
        {19, 20, false}, {12, 12, true},  {17, 23, false},  // outside the table
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsLayerPairEnabled(c.a, c.b), c.collide) << c.a << " with " << c.b;
}

}  // namespace
}  // namespace objects_test
