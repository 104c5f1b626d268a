// CLinkedList: a singly linked list of untyped item pointers with one built-in iteration
// cursor, for plug-ins that keep sets of objects they own. A class of the framework library
// that plug-ins compile against; not exported from bundles.
//
// Contract:
// - The list owns its nodes, never the items; items are compared by pointer identity, may
//   repeat and may be null (a null item reads like the end of an iteration).
// - Iterate with ResetToFirst, then NextItem until it returns null. Appending and prepending
//   never move the cursor; removing the cursor's node moves the cursor to the node after it,
//   so an iteration may remove the item it is about to reach.
// - Append, Remove and ItemInList walk the list; Prepend, ResetToFirst and NextItem are
//   constant time. A node that cannot be allocated throws std::bad_alloc, as new does.
#pragma once

#include <qelplatform/MacTypes.h>

class CLinkedList {
 public:
  CLinkedList() = default;
  ~CLinkedList();
  CLinkedList(const CLinkedList&) = delete;  // the nodes have one owner
  CLinkedList& operator=(const CLinkedList&) = delete;

  void Clear();
  void AppendItem(void* item);
  void PrependItem(void* item);
  Boolean RemoveItem(void* item);
  Boolean ItemInList(void* item) const;
  void ResetToFirst();
  void* NextItem();

  struct TNode {
    TNode* fNext;
    void* fItem;
  };

  // Fields, in order.
  TNode* fHead = nullptr;
  TNode* fCurrent = nullptr;
};
