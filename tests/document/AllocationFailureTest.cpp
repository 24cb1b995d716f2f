// When memory runs out while the tree grows, the node being added fails as a
// whole: the tree, its depth-first list and the page counts stay as they
// were, and the next addition works. Every allocation of an addition is made
// to fail in turn, by an allocator of this test binary that fails the Nth
// request once.

#include "document/pPageObj.h"
#include "document/pPageRoot.h"
#include "platform/thread/MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PAXID_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PAXID_TEST_SANITIZED 1
#endif
#endif

namespace {
// Requests left before one fails; negative: none fails.
std::atomic<long> gAllocationsBeforeFailure{-1};
}  // namespace

#ifndef PAXID_TEST_SANITIZED
// The sanitizers bring their own allocator; these stand in for it only in
// plain builds. new and delete here are malloc and free, a matched pair that
// the compiler's new/delete check cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    if (gAllocationsBeforeFailure.load(std::memory_order_relaxed) >= 0 &&
        gAllocationsBeforeFailure.fetch_sub(1, std::memory_order_relaxed) == 0) {
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#endif

namespace paxid {
namespace {

std::vector<TPageListObj*> FlatNodes(const TPageRoot& root) {
    std::vector<TPageListObj*> nodes;
    for (int i = 0; i < root.NodeCount(); ++i) {
        nodes.push_back(root.Nodes(i));
    }
    return nodes;
}

// Adds a child to parent, with each of its allocations failing in turn until
// one addition gets through; after every failure the tree must be unchanged.
TPageListObj* AddChildThroughFailures(TPageRoot& root, TPageListObj& parent, int& failures) {
    for (long failAt = 0;; ++failAt) {
        const std::vector<TPageListObj*> before = FlatNodes(root);
        const int parentCount = parent.DescendantCount();
        const int children = parent.PageEnum.Count();
        const int pages = root.ContentIndexFor(nullptr);
        gAllocationsBeforeFailure = failAt;
        TPageListObj* child = nullptr;
        try {
            child = parent.AddChild();
        } catch (const std::bad_alloc&) {
        }
        const bool failed = gAllocationsBeforeFailure < 0 && child == nullptr;
        gAllocationsBeforeFailure = -1;
        if (child != nullptr) {
            return child;
        }
        EXPECT_TRUE(failed);
        ++failures;
        EXPECT_EQ(FlatNodes(root), before) << "failing allocation " << failAt;
        EXPECT_EQ(parent.DescendantCount(), parentCount);
        EXPECT_EQ(root.DescendantCount(), static_cast<int>(before.size()));
        EXPECT_EQ(parent.PageEnum.Count(), children);
        EXPECT_EQ(root.ContentIndexFor(nullptr), pages);
        if (::testing::Test::HasFailure()) {
            return nullptr;
        }
    }
}

TEST(PageTreeAllocation, AFailedAdditionLeavesTheTreeAsItWas) {
#ifdef PAXID_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers' allocator is not replaced";
#endif
    TQueueMainThread mainThread;
    TPageRoot root(mainThread);
    TPageListObj& first = *root.AddChild();
    TPageListObj& second = *root.AddChild();
    int failures = 0;
    // Enough nodes in the middle of the list that its blocks fill up and split
    // while an allocation fails.
    for (int i = 0; i < 1300; ++i) {
        TPageListObj* page = AddChildThroughFailures(root, i % 3 == 0 ? second : first, failures);
        ASSERT_NE(page, nullptr) << "addition " << i;
        page->PageNo = i;
        page->SetIsContent(i % 2 == 0);
    }
    EXPECT_GT(failures, 1300);
    EXPECT_EQ(root.NodeCount(), 1302);
    EXPECT_EQ(first.DescendantCount(), 866);
    EXPECT_EQ(root.ContentIndexFor(nullptr), 650);
    // The list is still in depth-first order: first's pages, second, second's pages.
    EXPECT_EQ(root.Nodes(0), &first);
    EXPECT_EQ(root.Nodes(867), &second);
    for (int i = 1; i < root.NodeCount(); ++i) {
        if (i == 867) {
            continue;
        }
        EXPECT_LT(root.Nodes(i - 1) == &first || root.Nodes(i - 1) == &second ? -1 : root.Nodes(i - 1)->PageNo,
                  root.Nodes(i)->PageNo)
            << "at " << i;
    }

    // Freeing while memory is short: the list, which packs its blocks again
    // as they empty, keeps the nodes that are left.
    gAllocationsBeforeFailure = 0;
    first.PageEnum.Clear();
    gAllocationsBeforeFailure = -1;
    EXPECT_EQ(root.NodeCount(), 2 + 434);
    EXPECT_EQ(root.Nodes(1), &second);
    EXPECT_EQ(root.ContentIndexFor(nullptr), 217);
    EXPECT_NE(root.AddChild(), nullptr);
    EXPECT_EQ(root.NodeCount(), 437);
}

}  // namespace
}  // namespace paxid
