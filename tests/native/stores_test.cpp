/*
 * Tests the in-memory stores. ListStore keeps every added item in order, duplicates included. Add
 * returns the item's index, and any index outside the list reads as empty text. Clear starts
 * indexing again from zero. Concurrent Adds from several threads must each land once and report
 * their true position. TextStore hands out shared snapshots that keep their text after a later
 * SetText replaces the store's own.
 */
#include "core/stores.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The item a thread adds: its letter, then its running number.
Text NumberText(int thread, int i)
{
    // Text(1, c) is a one-character string, so thread 2's item 7 is "c7"; the leading letter lets
    // the concurrent check recover the thread from the item alone.
    return Text(1, static_cast<char>('a' + thread)) + std::to_string(i);
}

TEST(ListStoreTest, KeepsItemsInOrderWithDuplicates)
{
    ListStore store;
    EXPECT_EQ(store.Add("a"), 0);
    EXPECT_EQ(store.Add("b"), 1);
    EXPECT_EQ(store.Add("a"), 2);  // no sorting, no merging of equal items
    ASSERT_EQ(store.Count(), 3);
    EXPECT_EQ(store.ItemText(0), "a");
    EXPECT_EQ(store.ItemText(1), "b");
    EXPECT_EQ(store.ItemText(2), "a");
    EXPECT_EQ(store.Items(), (std::vector<Text>{"a", "b", "a"}));
}

TEST(ListStoreTest, IndexesOutsideTheListGiveTheEmptyText)
{
    ListStore store;
    EXPECT_EQ(store.ItemText(0), "");
    store.Add("x");
    // The probes are one before the start, exactly Count(), past the end, and INT_MIN, which is
    // written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    for (int index : {-1, store.Count(), store.Count() + 5, -2147483647 - 1}) {
        EXPECT_EQ(store.ItemText(index), "") << "index " << index;
    }
}

TEST(ListStoreTest, ClearEmptiesAndIndexesRestart)
{
    ListStore store;
    store.Add("a");
    store.Add("b");
    store.Clear();
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.ItemText(0), "");
    EXPECT_EQ(store.Add("c"), 0);
    EXPECT_EQ(store.ItemText(0), "c");
}

TEST(ListStoreTest, ConcurrentAddsLoseNothing)
{
    ListStore store;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 5000;
    std::vector<std::thread> threads;
    std::vector<std::vector<int>> indexes(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own indexes[t]; the outer vector was sized before any thread
        // starts, so it never reallocates under them.
        threads.emplace_back([&store, &indexes, t] {
            for (int i = 0; i < kPerThread; ++i) {
                indexes[t].push_back(store.Add(NumberText(t, i)));
                // The result is discarded: the call only puts reads beside the concurrent writes.
                store.Count();  // readers run alongside the writers
            }
        });
    }
    for (auto& thread : threads) thread.join();

    ASSERT_EQ(store.Count(), kThreads * kPerThread);
    // Every item is there once, each thread's items in its own order, and each
    // Add reported the index its item really has.
    std::set<Text> seen;
    std::vector<int> next(kThreads, 0);
    const auto items = store.Items();
    for (int index = 0; index < static_cast<int>(items.size()); ++index) {
        const Text& item = items[index];
        EXPECT_TRUE(seen.insert(item).second) << "duplicate " << item;
        // The first letter gives back the writing thread: "b12" gives 1.
        const int t = item[0] - 'a';
        ASSERT_TRUE(t >= 0 && t < kThreads) << item;
        EXPECT_EQ(item, NumberText(t, next[t])) << "out of order";
        // The index Add returned for this item must equal the place it actually holds in the final
        // list.
        EXPECT_EQ(indexes[t][next[t]], index) << item;
        ++next[t];
    }
}

TEST(TextStoreTest, HoldsTheLastTextAndReadersKeepTheirs)
{
    TextStore store;
    EXPECT_EQ(*store.Snapshot(), "");
    store.SetText("#1024#53248");
    const SharedText taken = store.Snapshot();
    // This compares the shared handles, not the texts: two snapshots with no SetText between them
    // are the same object.
    EXPECT_EQ(store.Snapshot(), taken);  // shared, not copied
    store.SetText("");
    EXPECT_EQ(*store.Snapshot(), "");
    // The snapshot taken earlier still holds the old text after the store moved on.
    EXPECT_EQ(*taken, "#1024#53248");
}

}  // namespace
