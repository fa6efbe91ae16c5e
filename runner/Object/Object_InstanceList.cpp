#include <algorithm>
#include <cmath>
#include <new>

#include "Memory/Memory_Manager.h"
#include "Object/Object_Instance.h"

// One run of equal sort depths in a list that is in sort order: its last
// instance and how many it holds (none: an empty run the index keeps, see
// CInstanceList). The runs form a treap keyed by depth, with parent links so
// that the neighbours of a run are found where it is, without a search from
// the root. What a removal reads and writes comes first.
struct CDepthGroup {
    int32_t count;
    float depth;
    CInstance* last;
    CDepthGroup* left;
    CDepthGroup* right;
    CDepthGroup* parent;
    uint32_t priority;
};

// A block of runs carved for one list's index while the memory manager
// pools; the runs follow the header, each on a cache line of its own.
struct CDepthGroupBlock {
    CDepthGroupBlock* next;
    size_t capacity;
};

namespace {

constexpr size_t kRunStride = 64;
constexpr size_t kFirstBlockRuns = 16;
constexpr size_t kLargestBlockRuns = 2048;
// How many more empty runs than the others the index holds before a sweep:
// a small index is not rebuilt over and over.
constexpr int32_t kSweepSlack = 64;
static_assert(sizeof(CDepthGroup) <= kRunStride);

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

void Erase(CDepthGroup* node, CDepthGroup*& root)
{
    // Down by rotations until it has at most one child, then spliced out.
    while (node->left && node->right)
        RotateUp(node->left->priority > node->right->priority ? node->left : node->right, root);
    CDepthGroup* child = node->left ? node->left : node->right;
    if (child) child->parent = node->parent;
    LinkOf(node, root) = child;
}

CDepthGroup* Leftmost(CDepthGroup* node)
{
    while (node && node->left) node = node->left;
    return node;
}

// The nodes next in depth order, or null.
CDepthGroup* Successor(CDepthGroup* node)
{
    if (node->right) return Leftmost(node->right);
    while (node->parent && node->parent->right == node) node = node->parent;
    return node->parent;
}

CDepthGroup* Predecessor(CDepthGroup* node)
{
    if (node->left) {
        node = node->left;
        while (node->right) node = node->right;
        return node;
    }
    while (node->parent && node->parent->left == node) node = node->parent;
    return node->parent;
}

// Where a search for depth d ends: the node of the greatest depth at most d
// and the one of the least depth above it (either may be null), and the
// node a new one of depth d would hang under.
struct Place {
    CDepthGroup* floor;
    CDepthGroup* ceiling;
    CDepthGroup* leaf;
};

Place Search(CDepthGroup* node, float d)
{
    Place place{nullptr, nullptr, nullptr};
    while (node) {
        place.leaf = node;
        if (node->depth <= d) {
            place.floor = node;
            node = node->right;
        } else {
            place.ceiling = node;
            node = node->left;
        }
    }
    return place;
}

// Runs come from the list's own blocks when the memory manager pools (freed
// all at once with the index); otherwise each is a block of its own, so the
// sanitizers see it.
bool Pooled() { return MemoryManager::Heap().Pooled(); }

bool Grow(CDepthIndex& index)
{
    const size_t runs = index.blocks ? std::min(index.blocks->capacity * 2, kLargestBlockRuns) : kFirstBlockRuns;
    auto* bytes = static_cast<unsigned char*>(
        MEM_ALLOC_NOCLEAR(sizeof(CDepthGroupBlock) + kRunStride - 1 + runs * kRunStride));
    if (!bytes) return false;
    auto* block = new (bytes) CDepthGroupBlock{index.blocks, runs};
    index.blocks = block;
    const auto start = reinterpret_cast<uintptr_t>(bytes + sizeof(CDepthGroupBlock));
    index.carve = bytes + sizeof(CDepthGroupBlock) + ((kRunStride - start % kRunStride) % kRunStride);
    index.carveEnd = index.carve + runs * kRunStride;
    return true;
}

// A run of one instance, not yet in the tree; null when memory runs out.
CDepthGroup* NewRun(CDepthIndex& index, float depth, CInstance* instance)
{
    void* memory = nullptr;
    if (!Pooled()) {
        memory = MEM_ALLOC_NOCLEAR(sizeof(CDepthGroup));
    } else if (index.spare) {
        memory = index.spare;
        index.spare = index.spare->parent;
    } else if (index.carve != index.carveEnd || Grow(index)) {
        memory = index.carve;
        index.carve += kRunStride;
    }
    if (!memory) return nullptr;
    ++index.runs;
    return new (memory) CDepthGroup{1, depth, instance, nullptr, nullptr, nullptr, NextPriority()};
}

void GiveRun(CDepthIndex& index, CDepthGroup* run)
{
    if (!Pooled()) {
        MEM_FREE(run);
        return;
    }
    run->parent = index.spare;
    index.spare = run;
}

// An empty run out of the tree and freed.
void EraseRun(CDepthIndex& index, CDepthGroup* run)
{
    Erase(run, index.root);
    GiveRun(index, run);
    --index.runs;
    --index.emptyRuns;
}

void FreeTree(CDepthGroup* node)
{
    while (node) {
        FreeTree(node->left);
        CDepthGroup* right = node->right;
        MEM_FREE(node);
        node = right;
    }
}

}  // namespace

void Instance_PrefetchRun(const CInstance* instance)
{
    // Kept apart from the caller's code: a function of prefetches alone reads
    // to the compiler as one without effects.
    asm volatile("");
    if (const CDepthGroup* run = instance->depthGroup) __builtin_prefetch(run, 1, 3);
    // The line of each neighbour with its sort depth and list links (a record
    // starts part way into a line, so its own address is on the line before).
    for (const CInstance* near : {instance->listPrev, instance->listNext})
        if (near) __builtin_prefetch(&near->listNext, 1, 3);
}

void Instance_PrefetchRunDeeper(const CInstance*) {}

namespace {
// Neighbours out of sort order (a NaN is out of order with anything).
int32_t OutOfOrder(const CInstance* a, const CInstance* b)
{
    return a && b && !(a->sortDepth <= b->sortDepth) ? 1 : 0;
}
}  // namespace

CInstanceList::~CInstanceList() { FreeIndex(index); }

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

void CInstanceList::FreeIndex(CDepthIndex& runs)
{
    if (Pooled()) {
        for (CDepthGroupBlock* block = runs.blocks; block;) {
            CDepthGroupBlock* next = block->next;
            MEM_FREE(block);
            block = next;
        }
    } else {
        FreeTree(runs.root);
    }
    runs = CDepthIndex{};
}

void CInstanceList::DropIndex()
{
    FreeIndex(index);
    for (CInstance* i = head; i; i = i->listNext) i->depthGroup = nullptr;
    ordered = false;
}

void CInstanceList::BuildIndex()
{
    CDepthGroup* run = nullptr;
    for (CInstance* i = head; i; i = i->listNext) {
        if (run && run->depth == i->sortDepth) {
            run->last = i;
            ++run->count;
        } else {
            CDepthGroup* previous = run;
            run = NewRun(index, i->sortDepth, i);
            if (!run) {
                DropIndex();
                return;
            }
            // Ascending depths: each run hangs right of the one before.
            Attach(run, previous, index.root);
            if (!previous) index.lowest = run;
        }
        i->depthGroup = run;
    }
    index.highest = run;
    ordered = true;
}

void CInstanceList::SweepIndex()
{
    CDepthIndex& x = index;
    auto** order = static_cast<CDepthGroup**>(MEM_ALLOC_NOCLEAR(sizeof(CDepthGroup*) * static_cast<size_t>(x.runs)));
    // Without the memory the empty runs stay: they cost only search steps.
    if (!order) return;
    int32_t n = 0;
    for (CDepthGroup* run = Leftmost(x.root); run; run = Successor(run)) order[n++] = run;
    // The runs with instances, in depth order, make the treap of their
    // priorities again (built along its right spine): the tree that taking
    // the empty runs out one by one would have left.
    CDepthGroup* root = nullptr;
    CDepthGroup* spine = nullptr;  // the last run placed: the bottom of the right spine
    x.lowest = nullptr;
    for (int32_t k = 0; k < n; ++k) {
        CDepthGroup* run = order[k];
        if (run->count == 0) {
            GiveRun(x, run);
            continue;
        }
        CDepthGroup* lifted = nullptr;
        CDepthGroup* above = spine;
        while (above && above->priority < run->priority) {
            lifted = above;
            above = above->parent;
        }
        run->left = lifted;
        if (lifted) lifted->parent = run;
        run->right = nullptr;
        run->parent = above;
        if (above) above->right = run;
        else root = run;
        spine = run;
        if (!x.lowest) x.lowest = run;
    }
    MEM_FREE(order);
    x.root = root;
    x.highest = spine;
    x.runs -= x.emptyRuns;
    x.emptyRuns = 0;
}

CDepthGroup* CInstanceList::PlaceByIndex(float d, CInstance*& after)
{
    CDepthIndex& x = index;
    // The runs of the head and the tail: the lowest and the highest that
    // hold instances (the index may keep empty ones beyond them).
    CDepthGroup* headRun = head ? head->depthGroup : nullptr;
    CDepthGroup* tailRun = tail ? tail->depthGroup : nullptr;
    if (!x.root) {
        after = nullptr;
        CDepthGroup* fresh = NewRun(x, d, nullptr);
        if (fresh) Attach(fresh, nullptr, x.root);
        x.lowest = x.highest = fresh;
        return fresh;
    }
    // At the depth of either end, no search is needed.
    if (d == tailRun->depth || d == headRun->depth) {
        CDepthGroup* run = d == tailRun->depth ? tailRun : headRun;
        after = run->last;
        ++run->count;
        return run;
    }
    // Nor past the least or the greatest depth of the index.
    const Place place = d > x.highest->depth ? Place{x.highest, nullptr, x.highest}
                        : d < x.lowest->depth ? Place{nullptr, x.lowest, x.lowest}
                                              : Search(x.root, d);
    CDepthGroup* floor = place.floor;
    // The run the instance goes after: beyond the ends that of the head or
    // the tail; else the floor, unless that is empty (then the first run with
    // instances below it, the empty ones passed on the way dropped, so that
    // no later search passes them again).
    CDepthGroup* below = d > tailRun->depth ? tailRun : d < headRun->depth ? nullptr : floor;
    if (below && below->count == 0) {
        below = Predecessor(floor);
        while (below->count == 0) {
            CDepthGroup* next = Predecessor(below);
            EraseRun(x, below);
            below = next;
        }
    }
    after = below ? below->last : nullptr;
    // The run that takes it: the one of its depth, else an empty run next to
    // it in depth order (its depth changed: none lies between), else a new
    // one.
    CDepthGroup* run = floor && (floor->depth == d || floor->count == 0) ? floor
                       : place.ceiling && place.ceiling->count == 0      ? place.ceiling
                                                                         : nullptr;
    if (run) {
        if (run->count++ == 0) --x.emptyRuns;
        run->depth = d;
        return run;
    }
    run = NewRun(x, d, nullptr);
    if (!run) return nullptr;
    Attach(run, place.leaf, x.root);
    if (d > x.highest->depth) x.highest = run;
    if (d < x.lowest->depth) x.lowest = run;
    return run;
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
        if (index.emptyRuns > index.runs - index.emptyRuns + kSweepSlack) SweepIndex();
        CInstance* after = nullptr;
        CDepthGroup* run = PlaceByIndex(d, after);
        instance->sortDepth = d;
        LinkAfter(instance, after);
        if (run) {
            run->last = instance;
            instance->depthGroup = run;
        } else {
            DropIndex();
        }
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

CDepthIndex CInstanceList::TakeAll()
{
    // The runs stay until every instance has let go of its own, so that none
    // is freed while it may still be read.
    CDepthIndex runs = index;
    index = CDepthIndex{};
    head = tail = nullptr;
    count = 0;
    disorder = 0;
    ordered = true;
    return runs;
}

void CInstanceList::LetGo(CInstance* instance)
{
    instance->listNext = instance->listPrev = nullptr;
    instance->listOwner = nullptr;
    instance->depthGroup = nullptr;
}

void CInstanceList::Remove(CInstance* instance)
{
    if (!Contains(instance)) return;
    if (CDepthGroup* run = instance->depthGroup) {
        // An emptied run stays in the index as it is (see the class comment).
        if (--run->count == 0) {
            run->last = nullptr;
            ++index.emptyRuns;
        } else if (run->last == instance) {
            run->last = instance->listPrev;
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
        FreeIndex(index);
        disorder = 0;
        ordered = true;
    }
}
