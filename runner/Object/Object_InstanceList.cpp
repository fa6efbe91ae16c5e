#include <cmath>

#include "Memory/Memory_Manager.h"
#include "Memory/Memory_RecordPool.h"
#include "Object/Object_Instance.h"

// One run of equal sort depths in a list that is in sort order: its first and
// last instance. The runs form a treap keyed by depth (with parent links, so
// a run leaves it by a few rotations where it is, without a search from the
// root), and the run a new instance goes after is found in logarithmic time;
// at either end of the list in constant time.
struct CDepthGroup {
    float depth;
    int32_t count;
    CInstance* first;
    CInstance* last;
    CDepthGroup* left;
    CDepthGroup* right;
    CDepthGroup* parent;
    uint32_t priority;
};

namespace {

// Treap priorities: any well-spread sequence serves; a fixed one keeps runs
// repeatable.
uint32_t g_priorityState = 0x9E3779B9u;
uint32_t NextPriority()
{
    uint32_t x = g_priorityState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    g_priorityState = x;
    return x;
}

// The link that holds node: its parent's child link, or the root.
CDepthGroup*& LinkOf(CDepthGroup* node, CDepthGroup*& root)
{
    CDepthGroup* p = node->parent;
    if (!p) return root;
    return p->left == node ? p->left : p->right;
}

// Lifts node above its parent.
void RotateUp(CDepthGroup* node, CDepthGroup*& root)
{
    CDepthGroup* p = node->parent;
    CDepthGroup*& link = LinkOf(p, root);
    if (p->left == node) {
        p->left = node->right;
        if (node->right) node->right->parent = p;
        node->right = p;
    } else {
        p->right = node->left;
        if (node->left) node->left->parent = p;
        node->left = p;
    }
    node->parent = p->parent;
    p->parent = node;
    link = node;
}

// Hangs a new node under parent (on the side its depth says; null parent:
// the empty tree), then lifts it to its place by priority.
void Attach(CDepthGroup* node, CDepthGroup* parent, CDepthGroup*& root)
{
    node->parent = parent;
    if (!parent) root = node;
    else if (node->depth < parent->depth) parent->left = node;
    else parent->right = node;
    while (node->parent && node->parent->priority < node->priority) RotateUp(node, root);
}

// The node under which a new depth d hangs.
CDepthGroup* LeafFor(CDepthGroup* node, float d)
{
    CDepthGroup* parent = nullptr;
    while (node) {
        parent = node;
        node = d < node->depth ? node->left : node->right;
    }
    return parent;
}

void Erase(CDepthGroup* node, CDepthGroup*& root)
{
    // Down by rotations until it has at most one child, then spliced out.
    while (node->left && node->right)
        RotateUp(node->left->priority > node->right->priority ? node->left : node->right, root);
    CDepthGroup* child = node->left ? node->left : node->right;
    if (child) child->parent = node->parent;
    LinkOf(node, root) = child;
}

// The run of the greatest depth at most d, or null.
CDepthGroup* Floor(CDepthGroup* node, float d)
{
    CDepthGroup* best = nullptr;
    while (node) {
        if (node->depth <= d) {
            best = node;
            node = node->right;
        } else {
            node = node->left;
        }
    }
    return best;
}

// Runs come from a record pool (in memory in the order they were made) when
// the memory manager pools; otherwise each is a block of its own, so the
// sanitizers see it.
MemRecordPool& GroupPool()
{
    static MemRecordPool pool(sizeof(CDepthGroup));
    return pool;
}

void FreeGroup(CDepthGroup* group)
{
    if (MemoryManager::Heap().Pooled()) GroupPool().Give(group);
    else MEM_FREE(group);
}

void FreeAll(CDepthGroup* node)
{
    while (node) {
        FreeAll(node->left);
        CDepthGroup* right = node->right;
        FreeGroup(node);
        node = right;
    }
}

CDepthGroup* NewGroup(float depth, CInstance* instance)
{
    auto* group = static_cast<CDepthGroup*>(MemoryManager::Heap().Pooled() ? GroupPool().Take()
                                                                           : MEM_ALLOC_NOCLEAR(sizeof(CDepthGroup)));
    if (!group) return nullptr;
    *group = CDepthGroup{depth, 1, instance, instance, nullptr, nullptr, nullptr, NextPriority()};
    return group;
}

}  // namespace

void Instance_PrefetchRun(const CInstance* instance)
{
    const CDepthGroup* group = instance->depthGroup;
    if (!group || group->count != 1) return;
    for (const CDepthGroup* near : {group->parent, group->left, group->right})
        if (near) __builtin_prefetch(near, 1, 3);
}

void Instance_PrefetchRunDeeper(const CInstance* instance)
{
    const CDepthGroup* group = instance->depthGroup;
    if (!group || group->count != 1 || !group->left || !group->right) return;
    // Taking the run out rotates it down: its first rotation lifts one child
    // and leaves it facing that child's inner subtree, which decides the next.
    if (group->left->right) __builtin_prefetch(group->left->right, 1, 3);
    if (group->right->left) __builtin_prefetch(group->right->left, 1, 3);
}

namespace {
// Neighbours out of sort order (a NaN is out of order with anything).
int32_t OutOfOrder(const CInstance* a, const CInstance* b)
{
    return a && b && !(a->sortDepth <= b->sortDepth) ? 1 : 0;
}
}  // namespace

CInstanceList::~CInstanceList() { FreeAll(groups); }

void CInstanceList::LinkAfter(CInstance* instance, CInstance* after)
{
    CInstance* before = after ? after->listNext : head;
    disorder += OutOfOrder(after, instance) + OutOfOrder(instance, before) - OutOfOrder(after, before);
    instance->listPrev = after;
    instance->listNext = before;
    if (before) before->listPrev = instance;
    else tail = instance;
    if (after) after->listNext = instance;
    else head = instance;
}

void CInstanceList::DropIndex()
{
    FreeAll(groups);
    groups = nullptr;
    for (CInstance* i = head; i; i = i->listNext) i->depthGroup = nullptr;
    ordered = false;
}

void CInstanceList::BuildIndex()
{
    CDepthGroup* group = nullptr;
    for (CInstance* i = head; i; i = i->listNext) {
        if (group && group->depth == i->sortDepth) {
            group->last = i;
            ++group->count;
        } else {
            CDepthGroup* previous = group;
            group = NewGroup(i->sortDepth, i);
            if (!group) {
                DropIndex();
                return;
            }
            // Ascending depths: each run hangs right of the one before.
            Attach(group, previous, groups);
        }
        i->depthGroup = group;
    }
    ordered = true;
}

void CInstanceList::AddByDepth(CInstance* instance)
{
    if (instance->listOwner) instance->listOwner->Remove(instance);
    const float d = instance->depth;
    const bool nan = std::isnan(d);
    // A list back in sort order (its NaN depths gone) is indexed again when
    // it is next needed.
    if (!ordered && disorder == 0 && !nan) BuildIndex();
    if (ordered && nan) DropIndex();
    ++count;
    instance->listOwner = this;
    if (ordered) {
        // Past either end of the list no search is needed: the runs of the
        // head and the tail are the lowest and the highest.
        CDepthGroup* lowest = head ? head->depthGroup : nullptr;
        CDepthGroup* highest = tail ? tail->depthGroup : nullptr;
        CDepthGroup* group = !highest ? nullptr
                             : d >= highest->depth ? highest
                             : d < lowest->depth ? nullptr
                                                 : Floor(groups, d);
        instance->sortDepth = d;
        LinkAfter(instance, group ? group->last : nullptr);
        if (group && group->depth == d) {
            group->last = instance;
            ++group->count;
        } else if (CDepthGroup* fresh = NewGroup(d, instance)) {
            // A new lowest run hangs left of the old lowest, a new highest
            // right of the old highest; any other below the search's leaf.
            CDepthGroup* parent = !lowest ? nullptr
                                  : d < lowest->depth ? lowest
                                  : group == highest ? highest
                                                     : LeafFor(groups, d);
            Attach(fresh, parent, groups);
            group = fresh;
        } else {
            group = nullptr;
            DropIndex();
        }
        instance->depthGroup = group;
    } else {
        CInstance* p = tail;
        while (p && d < p->sortDepth) p = p->listPrev;
        instance->sortDepth = d;
        LinkAfter(instance, p);
    }
}

void CInstanceList::Append(CInstance* instance)
{
    if (instance->listOwner) instance->listOwner->Remove(instance);
    // Only the room's active list is kept by depth; one appended to keeps no
    // index (for an empty list this costs nothing).
    if (ordered) DropIndex();
    ++count;
    instance->listOwner = this;
    LinkAfter(instance, tail);
}

CInstance* CInstanceList::TakeAll()
{
    CInstance* first = head;
    // The runs go one by one with their instances below, in list order,
    // instead of through a walk over the tree.
    groups = nullptr;
    Forget();
    return first;
}

void CInstanceList::LetGo(CInstance* instance)
{
    // Every instance of a run comes before its last one: none of them reads
    // the run after it is freed.
    if (CDepthGroup* group = instance->depthGroup; group && group->last == instance) FreeGroup(group);
    instance->listNext = instance->listPrev = nullptr;
    instance->listOwner = nullptr;
    instance->depthGroup = nullptr;
}

void CInstanceList::Abandon()
{
    // The runs stay with their instances (Drop frees each with its last one).
    groups = nullptr;
    Forget();
}

void CInstanceList::Drop(CInstance* instance)
{
    if (CDepthGroup* group = instance->depthGroup; group && --group->count == 0) FreeGroup(group);
    instance->listNext = instance->listPrev = nullptr;
    instance->listOwner = nullptr;
    instance->depthGroup = nullptr;
}

void CInstanceList::Forget()
{
    FreeAll(groups);
    groups = nullptr;
    head = tail = nullptr;
    count = 0;
    disorder = 0;
    ordered = true;
}

void CInstanceList::Remove(CInstance* instance)
{
    if (!Contains(instance)) return;
    if (CDepthGroup* group = instance->depthGroup) {
        if (--group->count == 0) {
            Erase(group, groups);
            FreeGroup(group);
        } else {
            if (group->first == instance) group->first = instance->listNext;
            if (group->last == instance) group->last = instance->listPrev;
        }
        instance->depthGroup = nullptr;
    }
    CInstance* after = instance->listPrev;
    CInstance* before = instance->listNext;
    disorder += OutOfOrder(after, before) - OutOfOrder(after, instance) - OutOfOrder(instance, before);
    if (after) after->listNext = before;
    else head = before;
    if (before) before->listPrev = after;
    else tail = after;
    instance->listNext = instance->listPrev = nullptr;
    instance->listOwner = nullptr;
    if (--count == 0) {
        FreeAll(groups);
        groups = nullptr;
        disorder = 0;
        ordered = true;
    }
}
