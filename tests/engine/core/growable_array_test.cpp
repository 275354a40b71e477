/*
 * Tests the growable array, which keeps equal-sized entries in one run of memory and reallocates
 * it to grow. The checks follow its count, capacity and storage pointer through adding, removing,
 * refused requests and failed growth. Adding one entry and adding several follow different growth
 * rules, and the failure test relies on that difference.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "engine/core/growable_array.h"
#include "tests/support/engine_fixture.h"

using namespace engine_test;

namespace {

using GrowableArrays = EngineTest;

TEST_F(GrowableArrays, SingleEntriesGrowByAQuarter)
{
    RwGrowableArray *const array = RwGrowableArrayCreate(sizeof(int), 0);
    ASSERT_NE(array, nullptr);
    // The first entry brings 20, and a full array then grows by a quarter, rounded down: 20 + 5 =
    // 25, 25 + 6 = 31, 31 + 7 = 38, 38 + 9 = 47, 47 + 11 = 58.
    const RwInt32 expectedCapacity[] = {20, 25, 31, 38, 47, 58};
    int appended = 0;
    for (const RwInt32 capacity : expectedCapacity) {
        while (appended < capacity) {
            *static_cast<int *>(RwGrowableArrayGetNewEntry(array, 0)) = appended++;
        }
        EXPECT_EQ(array->capacity, capacity);
    }
    for (int i = 0; i < appended; ++i) {
        EXPECT_EQ(*static_cast<int *>(RwGrowableArrayGetEntry(array, i)), i);
    }
    RwGrowableArrayDestroy(array);
}

TEST_F(GrowableArrays, ManyEntriesGrowWhenReachingCapacity)
{
    RwGrowableArray *const array = RwGrowableArrayCreate(4, 0);
    RwGrowableArrayGetNewEntries(array, 5, 0);
    EXPECT_EQ(array->capacity, 20);
    RwGrowableArrayEmpty(array);
    // Twenty entries would just fit the capacity of 20, yet reaching it is enough to grow here.
    // The new 45 equals 20 plus a quarter of it plus the 20 asked for.
    void *const first = RwGrowableArrayGetNewEntries(array, 20, 0);
    EXPECT_EQ(array->capacity, 45);
    EXPECT_EQ(first, RwGrowableArrayGetFirstEntry(array));
    EXPECT_EQ(RwGrowableArrayGetNumEntries(array), 20);
    EXPECT_EQ(static_cast<char *>(RwGrowableArrayGetEndEntry(array)) - static_cast<char *>(first), 80);
    RwGrowableArrayDestroy(array);
}

TEST_F(GrowableArrays, RemovingEntries)
{
    RwGrowableArray *const array = RwGrowableArrayCreate(sizeof(int), 0);
    for (int i = 0; i < 5; ++i) {
        *static_cast<int *>(RwGrowableArrayGetNewEntry(array, 0)) = i;
    }
    EXPECT_TRUE(RwGrowableArrayRemoveEntry(array, 1));
    // Only four entries are left by now, so index 4 is already past the end.
    EXPECT_FALSE(RwGrowableArrayRemoveEntry(array, 4));
    const int expected[] = {0, 2, 3, 4};
    ASSERT_EQ(RwGrowableArrayGetNumEntries(array), 4);
    EXPECT_EQ(std::memcmp(RwGrowableArrayGetArray(array), expected, sizeof(expected)), 0);
    RwGrowableArrayRemoveLastEntries(array, 3);
    EXPECT_EQ(RwGrowableArrayGetNumEntries(array), 1);
    // Asking for more than is there empties the array instead of failing. GetArray then reports
    // null, but GetFirstEntry still gives an address.
    RwGrowableArrayRemoveLastEntries(array, 5);
    EXPECT_EQ(RwGrowableArrayGetNumEntries(array), 0);
    EXPECT_EQ(RwGrowableArrayGetArray(array), nullptr);
    EXPECT_NE(RwGrowableArrayGetFirstEntry(array), nullptr);
    RwGrowableArrayDestroy(array);
}

// An entry size of nought or less, or a negative number of new entries, is a bad argument: no
// array is made, and the array asked for entries keeps its count.
TEST_F(GrowableArrays, BadSizesAndCountsAreRefused)
{
    for (const RwInt32 size : {0, -4, INT32_MIN}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(RwGrowableArrayCreate(size, 0), nullptr);
        EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    }
    RwGrowableArray *const array = RwGrowableArrayCreate(sizeof(int), 0);
    ASSERT_NE(array, nullptr);
    *static_cast<int *>(RwGrowableArrayGetNewEntry(array, 0)) = 7;
    for (const RwInt32 n : {-1, INT32_MIN}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(RwGrowableArrayGetNewEntries(array, n, 0), nullptr);
        EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
        EXPECT_EQ(RwGrowableArrayGetNumEntries(array), 1);
    }
    *static_cast<int *>(RwGrowableArrayGetNewEntry(array, 0)) = 8;
    // The 8 must sit directly behind the 7, which shows that the refused requests reserved
    // nothing.
    const int expected[] = {7, 8};
    EXPECT_EQ(std::memcmp(RwGrowableArrayGetArray(array), expected, sizeof(expected)), 0);
    RwGrowableArrayDestroy(array);
}

TEST_F(GrowableArrays, DestroyKeepEntries)
{
    RwGrowableArray *const empty = RwGrowableArrayCreate(4, 0);
    EXPECT_EQ(RwGrowableArrayDestroyKeepEntries(empty), nullptr);
    RwGrowableArray *const full = RwGrowableArrayCreate(4, 0);
    *static_cast<RwInt32 *>(RwGrowableArrayGetNewEntry(full, 0)) = 42;
    // The array itself is gone after this, and the entries belong to the caller, who frees them
    // with RwGrowableArrayFreeEntries.
    auto *const kept = static_cast<RwInt32 *>(RwGrowableArrayDestroyKeepEntries(full));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept[0], 42);
    EXPECT_TRUE(RwGrowableArrayFreeEntries(kept));
}

// A reallocation that fails leaves the array as it was and posts out-of-memory.
int reallocFailures = 0;
// Fails as many times as reallocFailures says without touching the block, then passes calls on to
// the standard realloc.
void *FailingRealloc(void *block, size_t size, RwUInt32)
{
    if (reallocFailures > 0) {
        --reallocFailures;
        return nullptr;
    }
    return std::realloc(block, size);
}

TEST_F(GrowableArrays, FailedGrowthLeavesArrayUnchanged)
{
    RwGrowableArray *const array = RwGrowableArrayCreate(4, 0);
    // Nineteen entries fit in 20, but one more through RwGrowableArrayGetNewEntries reaches the
    // capacity and so has to reallocate; RwGrowableArrayGetNewEntry would still have used the free
    // place.
    RwGrowableArrayGetNewEntries(array, 19, 0);
    RwMemoryFunctions *const functions = RwEngineGetMemoryFunctions();
    const auto savedRealloc = functions->rwrealloc;
    functions->rwrealloc = FailingRealloc;
    reallocFailures = 1;
    void *const storage = array->entries;
    EXPECT_EQ(RwGrowableArrayGetNewEntries(array, 1, 0), nullptr);
    // Put back before the checks, since the table belongs to the engine and not to this array.
    functions->rwrealloc = savedRealloc;
    EXPECT_ENGINE_ERROR(0, rwERRORNOMEMORY);
    EXPECT_EQ(array->entries, storage);
    EXPECT_EQ(array->count, 19);
    EXPECT_EQ(array->capacity, 20);
    RwGrowableArrayDestroy(array);
}

}  // namespace
