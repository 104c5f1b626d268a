// The linked list: order of appending and prepending, the iteration cursor (also while items
// are removed or added under it), duplicates and null items, and clearing.
#include <gtest/gtest.h>

#include <vector>

#include "util/CLinkedList.h"

namespace {

int a, b, c, d;  // items are only compared by address

// The items from the cursor on.
std::vector<void*> Rest(CLinkedList& list) {
  std::vector<void*> items;
  while (void* item = list.NextItem()) items.push_back(item);
  return items;
}

std::vector<void*> All(CLinkedList& list) {
  list.ResetToFirst();
  return Rest(list);
}

TEST(CLinkedList, NewListAndNoResetGiveNothing) {
  CLinkedList list;
  EXPECT_EQ(list.NextItem(), nullptr);
  list.AppendItem(&a);
  EXPECT_EQ(list.NextItem(), nullptr);  // the cursor was not reset
  EXPECT_FALSE(list.ItemInList(&b));
  EXPECT_FALSE(list.RemoveItem(&b));
}

TEST(CLinkedList, AppendKeepsOrderPrependReverses) {
  CLinkedList list;
  list.AppendItem(&a);
  list.AppendItem(&b);
  list.AppendItem(&c);
  list.ResetToFirst();
  EXPECT_EQ(list.NextItem(), &a);
  EXPECT_EQ(list.NextItem(), &b);
  EXPECT_EQ(list.NextItem(), &c);
  EXPECT_EQ(list.NextItem(), nullptr);
  EXPECT_EQ(list.NextItem(), nullptr);

  CLinkedList front;
  front.PrependItem(&a);
  front.PrependItem(&b);
  EXPECT_EQ(All(front), (std::vector<void*>{&b, &a}));
  front.AppendItem(&c);
  EXPECT_EQ(All(front), (std::vector<void*>{&b, &a, &c}));
}

TEST(CLinkedList, AddingDoesNotMoveTheCursor) {
  CLinkedList list;
  list.AppendItem(&a);
  list.ResetToFirst();
  EXPECT_EQ(list.NextItem(), &a);
  list.AppendItem(&b);  // the cursor has reached the end: b shows only after a reset
  EXPECT_EQ(list.NextItem(), nullptr);
  EXPECT_EQ(All(list), (std::vector<void*>{&a, &b}));

  list.ResetToFirst();
  list.PrependItem(&c);  // before the cursor: not seen by this iteration
  EXPECT_EQ(Rest(list), (std::vector<void*>{&a, &b}));
}

TEST(CLinkedList, DuplicatesAreRemovedOneAtATimeFromTheHead) {
  CLinkedList list;
  list.AppendItem(&a);
  list.AppendItem(&b);
  list.AppendItem(&a);
  EXPECT_TRUE(list.RemoveItem(&a));
  EXPECT_EQ(All(list), (std::vector<void*>{&b, &a}));
  EXPECT_TRUE(list.ItemInList(&a));
  EXPECT_TRUE(list.RemoveItem(&a));
  EXPECT_FALSE(list.ItemInList(&a));
  EXPECT_FALSE(list.RemoveItem(&a));
  EXPECT_EQ(All(list), (std::vector<void*>{&b}));
}

TEST(CLinkedList, RemovingDuringIteration) {
  struct Case {
    const char* what;
    int* remove;
    std::vector<void*> rest;  // what the iteration gives after a, once `remove` is gone
  };
  const Case cases[] = {
      {"the cursor's item moves the cursor on", &b, {&c, &d}},
      {"an item behind the cursor", &a, {&b, &c, &d}},
      {"an item ahead of the cursor", &c, {&b, &d}},
      {"the last item", &d, {&b, &c}},
  };
  for (const Case& test : cases) {
    CLinkedList list;
    for (int* item : {&a, &b, &c, &d}) list.AppendItem(item);
    list.ResetToFirst();
    ASSERT_EQ(list.NextItem(), &a);  // the cursor is on b
    EXPECT_TRUE(list.RemoveItem(test.remove)) << test.what;
    EXPECT_EQ(Rest(list), test.rest) << test.what;
  }
  // Removing every item as it is reached empties the list in one pass.
  CLinkedList list;
  for (int* item : {&a, &b, &c}) list.AppendItem(item);
  list.ResetToFirst();
  std::vector<void*> seen;
  while (void* item = list.NextItem()) {
    seen.push_back(item);
    EXPECT_TRUE(list.RemoveItem(item));
  }
  EXPECT_EQ(seen, (std::vector<void*>{&a, &b, &c}));
  EXPECT_EQ(All(list), std::vector<void*>{});
  // The cursor's node removed when it is the head.
  CLinkedList head;
  head.AppendItem(&a);
  head.AppendItem(&b);
  head.ResetToFirst();
  EXPECT_TRUE(head.RemoveItem(&a));
  EXPECT_EQ(Rest(head), (std::vector<void*>{&b}));
}

TEST(CLinkedList, ClearEmptiesAndTheListIsReusable) {
  CLinkedList list;
  for (int* item : {&a, &b, &c}) list.AppendItem(item);
  list.ResetToFirst();
  list.NextItem();
  list.Clear();
  EXPECT_FALSE(list.ItemInList(&a));
  EXPECT_FALSE(list.ItemInList(&c));
  EXPECT_EQ(list.NextItem(), nullptr);
  EXPECT_EQ(list.fHead, nullptr);
  list.AppendItem(&d);
  EXPECT_EQ(All(list), (std::vector<void*>{&d}));
}

TEST(CLinkedList, NullItemLooksLikeTheEnd) {
  CLinkedList list;
  list.AppendItem(&a);
  list.AppendItem(nullptr);
  list.AppendItem(&b);
  EXPECT_TRUE(list.ItemInList(nullptr));
  list.ResetToFirst();
  EXPECT_EQ(list.NextItem(), &a);
  EXPECT_EQ(list.NextItem(), nullptr);
  EXPECT_EQ(list.NextItem(), &b);  // the iteration had not really ended
  EXPECT_TRUE(list.RemoveItem(nullptr));
  EXPECT_EQ(All(list), (std::vector<void*>{&a, &b}));
}

}  // namespace
