// The linked list's nodes: allocated one per item, freed by removal or Clear.
#include "util/CLinkedList.h"

CLinkedList::~CLinkedList() { Clear(); }

void CLinkedList::Clear() {
  TNode* node = fHead;
  while (node != nullptr) {
    // The link is read before the delete, since the node is gone afterwards.
    TNode* next = node->fNext;
    delete node;
    node = next;
  }
  fHead = nullptr;
  // Left alone, the cursor would point into a freed node.
  fCurrent = nullptr;
}

void CLinkedList::AppendItem(void* item) {
  // Walking the address of each link lets an empty list, where that link is fHead itself, take the
  // same path as a filled one.
  TNode** link = &fHead;
  while (*link != nullptr) link = &(*link)->fNext;
  *link = new TNode{nullptr, item};
}

void CLinkedList::PrependItem(void* item) { fHead = new TNode{fHead, item}; }

Boolean CLinkedList::RemoveItem(void* item) {
  for (TNode** link = &fHead; *link != nullptr; link = &(*link)->fNext) {
    TNode* node = *link;
    // Only the first match is removed; a repeated item needs one call per occurrence.
    if (node->fItem != item) continue;
    *link = node->fNext;
    if (fCurrent == node) fCurrent = node->fNext;
    delete node;
    return 1;
  }
  return 0;
}

Boolean CLinkedList::ItemInList(void* item) const {
  for (const TNode* node = fHead; node != nullptr; node = node->fNext)
    if (node->fItem == item) return 1;
  return 0;
}

void CLinkedList::ResetToFirst() { fCurrent = fHead; }

void* CLinkedList::NextItem() {
  if (fCurrent == nullptr) return nullptr;
  void* item = fCurrent->fItem;
  fCurrent = fCurrent->fNext;
  return item;
}
