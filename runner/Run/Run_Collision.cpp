/*
 * Finds instances that meet and runs their collision events, with a solid response that puts them
 * back. HandleCollision picks one of two ways: testing the listed object pairs exhaustively, or
 * letting only moved instances query an R-tree of bounding boxes. In the tree way, position
 * changes put an instance in the dirty and moved rings; the pass refreshes dirty boxes, collects
 * candidate pairs, and only then runs events, so handlers do not run in the middle of a tree
 * search. Each instance remembers the box and the tree generation it was stored with, which is how
 * its entry is found again and how entries of a replaced tree are recognised.
 */
#include "Run/Run_Collision.h"

#include <algorithm>
#include <new>

#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Profiler/Profiler_Main.h"
#include "Room/Room_Run.h"
#include "Run/Run_Event.h"
#include "Run/Run_Stages.h"

// Null until something needs the tree, and replaced by a rebuild, so callers should not keep the
// pointer.
RTree* g_InstanceTree = nullptr;
// Number of the current pass; instances that have made their query are stamped with it.
int32_t g_CollisionPass = 0;

namespace {

// Numbers the trees as they are built. This counter is not reset with the rest of the state, so a
// new tree does not match numbers left on instances by an earlier one.
uint32_t g_treeGenerations = 0;
int64_t g_wholeTreeSearches = 0;

// ---- rectangles ---------------------------------------------------------------------------

// Inline: an insertion's descent weighs every branch of every node it passes
// with these two.
inline float Area(const CollisionBox& r)
{
    // Both borders belong to the box, hence the +1: 0 to 9 in both directions has area 100, and a
    // single pixel has area 1. Widening to 64 bits first keeps extreme coordinates from
    // overflowing.
    return static_cast<float>(static_cast<int64_t>(r.right) - r.left + 1) *
           static_cast<float>(static_cast<int64_t>(r.bottom) - r.top + 1);
}

inline CollisionBox Combine(const CollisionBox& a, const CollisionBox& b)
{
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

bool Overlap(const CollisionBox& a, const CollisionBox& b)
{
    // Shared borders count as overlap: 0 to 9 meets 9 to 12.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

CollisionBox NodeCover(const RTree::Node* node)
{
    // The early return avoids reading an entry that is not there; this is the cover of an empty
    // tree.
    if (node->count == 0) return {};
    CollisionBox cover = node->rects[0];
    for (int32_t i = 1; i < node->count; ++i) cover = Combine(cover, node->rects[i]);
    return cover;
}

// Starts loading the whole node (a hint).
void PrefetchNode(const RTree::Node* node)
{
    const auto* at = reinterpret_cast<const char*>(node);
    for (size_t offset = 0; offset < sizeof(RTree::Node); offset += 64) __builtin_prefetch(at + offset);
}

// The segment (x1 <= x2), clipped to the columns [left, right + 1), has rows
// that meet [top, bottom + 1).
bool SegmentMeets(const CollisionBox& r, float x1, float y1, float x2, float y2)
{
    const double left = r.left;
    const double right1 = static_cast<double>(r.right) + 1.0;
    // The negated comparisons also reject NaN coordinates. The box's last column reaches up to but
    // not including right + 1, so for a box from 0 to 9, a vertical segment at 9.5 can meet it and
    // one at 10 cannot.
    if (!(x2 >= left) || !(x1 < right1)) return false;
    const double cx1 = std::max<double>(x1, left);
    const double cx2 = std::min<double>(x2, right1);
    double ya = y1;
    double yb = y2;
    // A vertical segment has no slope to divide by and keeps both of its y values.
    if (x2 != x1) {
        const double slope = (static_cast<double>(y2) - y1) / (static_cast<double>(x2) - x1);
        ya = y1 + (cx1 - x1) * slope;
        yb = y1 + (cx2 - x1) * slope;
    }
    return std::max(ya, yb) >= r.top && std::min(ya, yb) < static_cast<double>(r.bottom) + 1.0;
}

bool InTree(const CInstance* instance)
{
    // Tells whether the object's flags admit its instances to the tree; Collision_InTree tells
    // whether one has an entry now.
    return instance->object && (instance->object->flags & OBJECT_FLAG_COLLISIONS) != 0;
}

// ---- the queues -------------------------------------------------------------------------------

// A ring list of instance links around a sentinel.
struct Ring {
    CInstanceLink head;
    Ring()
    {
        // An empty ring is the sentinel pointing at itself, so adding and removing need no null
        // cases.
        head.next = head.prev = &head;
        head.owner = nullptr;
        head.instance = nullptr;
    }
    void PushFront(CInstanceLink* link)
    {
        // Leaving the old place first means an instance already queued moves to the front instead
        // of appearing twice.
        link->Unlink();
        link->LinkAfter(&head, this);
    }
    void Clear()
    {
        while (head.next != &head) head.next->Unlink();
    }
};

// Instances that will query the tree in the next tree pass. Those in g_dirty need their box
// recomputed before that. Separate links let one instance be in both.
Ring g_moved;
Ring g_dirty;

// ---- the pair array -----------------------------------------------------------------------------

struct PairEntry {
    CInstance* first;
    CInstance* second;
};
// Kept from pass to pass: only the count is set back to zero, so a later pass reuses the capacity.
// The instances are not owned.
PairEntry* g_pairs = nullptr;
int32_t g_pairCount = 0;
int32_t g_pairCapacity = 0;

// Instances kept for the next pass (animated precise masks).
CInstance** g_held = nullptr;
int32_t g_heldCount = 0;
int32_t g_heldCapacity = 0;

void Hold(CInstance* instance)
{
    // Grows to 32 first and then doubles: 64, 128 and so on.
    if (g_heldCount == g_heldCapacity) {
        g_heldCapacity = std::max(32, g_heldCapacity * 2);
        g_held = static_cast<CInstance**>(
            MEM_REALLOC(g_held, sizeof(CInstance*) * static_cast<size_t>(g_heldCapacity)));
    }
    g_held[g_heldCount++] = instance;
}

// ---- motion of the solid response ---------------------------------------------------------------

CollisionMotion g_motion;

void SetPosition(CInstance* instance, float x, float y)
{
    // An unset callback falls back to the instance's own method.
    if (g_motion.setPosition) g_motion.setPosition(instance, x, y);
    else instance->SetPosition(x, y);
}

void StepPath(CInstance* instance)
{
    if (g_motion.stepPath) g_motion.stepPath(instance);
    else instance->StepPath();
}

// Back to where the instance stood before it moved, and back along its path.
void MoveBack(CInstance* instance)
{
    SetPosition(instance, instance->xprevious, instance->yprevious);
    instance->SetPathPosition(instance->path_positionprevious);
}

// The response to a contact: solid pairs are put back first, then both
// collision events run; a pair that is still (or now) solid moves on along
// its paths and speeds, and goes back again when that makes it meet.
void Respond(CInstance* p, CInstance* q)
{
    // Either one being solid moves both back, so the handlers see positions from before the
    // contact.
    if (p->solid || q->solid) {
        MoveBack(p);
        MoveBack(q);
    }
    Perform_Event(p, q, EVENT_COLLISION, q->object_index);
    // Read after the first handler has run, so a change it makes to the object index takes effect
    // here.
    Perform_Event(q, p, EVENT_COLLISION, p->object_index);
    // Tested anew because the handlers may have changed it. Say a solid stood at x 100 and moved
    // to 104 at speed 4: it is back at 100 here, goes to 104 again if the speed still stands, and
    // returns to 100 if the two still meet. A handler that set the speed to 0 leaves it at 100.
    if (p->solid || q->solid) {
        StepPath(p);
        StepPath(q);
        SetPosition(p, p->x + p->hspeed, p->y + p->vspeed);
        SetPosition(q, q->x + q->hspeed, q->y + q->vspeed);
        // Both have moved before this test, so it judges the two new positions together.
        if (Collision_Instance(p, q, true)) {
            MoveBack(p);
            MoveBack(q);
        }
    }
}

// ---- the two passes -----------------------------------------------------------------------------

// Every pair of own instances of each listed object pair. An object paired
// with itself runs both loops over one list, so each of its meeting pairs
// is handled twice, once in each order.
void PairListPass()
{
    for (int32_t k = 0; k < g_CollisionPairCount; ++k) {
        // A handler may rebuild the pair list: read it afresh each time.
        const CollisionPair pair = g_CollisionPairs[k];
        if (!pair.flag) continue;
        CObject* a = Object_FindByIndex(pair.first);
        CObject* b = Object_FindByIndex(pair.second);
        if (!a || !b || a->instances.count == 0) continue;
        const uint64_t stamp = Stage_TakeStamp();
        for (CObjectInstanceNode* pn = a->instances.first; pn;) {
            // Read before any event runs, since a handler may take this node out of the list. The
            // inner loop does the same.
            CObjectInstanceNode* pnext = pn->next;
            CInstance* p = pn->instance;
            for (CObjectInstanceNode* qn = b->instances.first; qn && p;) {
                CObjectInstanceNode* qnext = qn->next;
                // One destroyed in its own collision event meets nothing more.
                if (!Stage_Includes(p, stamp)) break;
                CInstance* q = qn->instance;
                // Nodes without an instance are passed over. The stamp is checked before the
                // costlier collision test.
                if (q && Stage_Includes(q, stamp) && Collision_Instance(p, q, true)) Respond(p, q);
                qn = qnext;
            }
            pn = pnext;
        }
    }
}

struct Query {
    CInstance* moved;
};

bool CollectPair(CInstance* entry, void* data)
{
    CInstance* m = static_cast<Query*>(data)->moved;
    // Skips the instance's own entry and those that have already queried in this pass. If A and B
    // both moved and A comes first, A's search collects the pair and A is stamped; B's search then
    // finds A and leaves it out.
    if (entry == m || entry->collisionStamp == g_CollisionPass) return true;
    // A handler on either side is enough, because the response runs the event in both directions.
    // Pairs with no handler are dropped here, before the exact collision test.
    if (Event_FindHandler(entry->object_index, EVENT_COLLISION, m->object_index, nullptr) ||
        Event_FindHandler(m->object_index, EVENT_COLLISION, entry->object_index, nullptr))
        Collision_AddPair(m, entry);
    return true;
}

// Only the moved instances query the tree; a pair of two moved instances is
// collected once, by the first of them in the queue.
void TreePass()
{
    // Must come before the searches, which would otherwise compare boxes from before the latest
    // moves.
    Collision_UpdateDirty();
    g_pairCount = 0;
    g_heldCount = 0;
    for (CInstanceLink* link = g_moved.head.next; link != &g_moved.head;) {
        CInstanceLink* next = link->next;
        CInstance* m = link->instance;
        // Taken off before its search, so being queued again later means a new move for the next
        // pass.
        link->Unlink();
        if (Instance_IsLive(m)) {
            if (Collision_BoxStale(m)) Compute_BoundingBox(m, true);
            Query query{m};
            if (g_InstanceTree) g_InstanceTree->Search(Instance_Box(m), CollectPair, &query);
            SpriteCollisionInfo sprite;
            // The mask can change with the animation frame while the instance stands still, so it
            // has to query again next pass without having moved.
            if (m->preciseCollision && Collision_GetMaskSprite(m, &sprite) &&
                sprite.frameCount > 1)
                Hold(m);
            m->collisionStamp = g_CollisionPass;
        }
        link = next;
    }
    // Advanced before any handler runs, which outdates the stamps just given. The unsigned
    // addition wraps round where a signed one would overflow.
    g_CollisionPass = static_cast<int32_t>(static_cast<uint32_t>(g_CollisionPass) + 1u);
    // Done before the pairs run: a handler could destroy a held instance, and removal unlinks it
    // from the ring but knows nothing of this array.
    for (int32_t i = 0; i < g_heldCount; ++i) Collision_QueueMoved(g_held[i]);
    g_heldCount = 0;
    // The count and the array are read afresh each turn, as a handler that adds a pair can
    // lengthen the array and move it. Such a pair is still handled in this loop.
    for (int32_t i = 0; i < g_pairCount; ++i)
        Collision_ProcessPair(g_pairs[i].first, g_pairs[i].second);
}

}  // namespace

// ---- RTree --------------------------------------------------------------------------------------

struct RTree::ListNode {
    // An underfull node taken out of the tree, waiting for its entries to be inserted again.
    Node* node;
    ListNode* next;
};

void* RTree::operator new(size_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}
void RTree::operator delete(void* block) { MemoryManager::Free(block); }

// Generation 0 is skipped when the counter wraps, because 0 on an instance means that it has no
// entry. A block size of zero or less becomes 1024.
RTree::RTree(int32_t nodesPerBlock)
    : generation(++g_treeGenerations == 0 ? ++g_treeGenerations : g_treeGenerations),
      blockSize(nodesPerBlock > 0 ? nodesPerBlock : 1024)
{
    // An empty tree still has a root node, so searches and insertions need no null test.
    root = AllocNode();
}

RTree::~RTree()
{
    // Nodes live inside these blocks and are not released one by one. The pointers are the raw
    // ones from the allocator, not the aligned addresses.
    for (int32_t i = 0; i < blockCount; ++i) MEM_FREE(blocks[i]);
    MEM_FREE(blocks);
}

RTree::Node* RTree::AllocNode()
{
    if (!freeList) {
        constexpr size_t kAlign = alignof(Node);
        // The extra bytes leave room to move the first node up to its alignment: with an alignment
        // of 64, a block starting 16 bytes past a boundary has its nodes start 48 bytes further
        // on.
        void* raw = MEM_ALLOC(sizeof(Node) * static_cast<size_t>(blockSize) + kAlign);
        blocks = static_cast<void**>(
            MEM_REALLOC(blocks, sizeof(void*) * static_cast<size_t>(blockCount + 1)));
        blocks[blockCount++] = raw;
        const auto at = (reinterpret_cast<uintptr_t>(raw) + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
        auto* block = reinterpret_cast<Node*>(at);
        // Filled from the back so that nodes are handed out in rising address order. A free node
        // keeps the next free one in its first item.
        for (int32_t i = blockSize - 1; i >= 0; --i) {
            Node* node = new (&block[i]) Node();
            node->items[0] = freeList;
            freeList = node;
        }
    }
    Node* node = freeList;
    freeList = static_cast<Node*>(node->items[0]);
    // Constructed again to clear the free-list link left in the first item.
    return new (node) Node();
}

void RTree::FreeNode(Node* node)
{
    *node = Node();
    // The node goes back to this tree's free list; its memory stays with the tree until
    // destruction.
    node->items[0] = freeList;
    freeList = node;
}

bool RTree::AddBranch(const Branch& branch, Node* node, Node** newNode)
{
    // A true result means that the node was split, and the caller must then give the new node a
    // place in the parent.
    if (node->count < kMaxBranches) {
        node->Set(node->count++, branch);
        return false;
    }
    SplitNode(node, branch, newNode);
    return true;
}

void RTree::SplitNode(Node* node, const Branch& branch, Node** newNode)
{
    constexpr int kAll = kMaxBranches + 1;
    Branch all[kAll];
    // All entries and the extra one are copied out, since the node itself is emptied and refilled
    // below.
    for (int i = 0; i < kMaxBranches; ++i) all[i] = node->BranchAt(i);
    all[kMaxBranches] = branch;
    float areas[kAll];
    for (int i = 0; i < kAll; ++i) areas[i] = Area(all[i].rect);

    // Seeds: the two entries whose cover wastes the most area.
    int seed0 = 0, seed1 = 1;
    float worst = -1.0f;
    // Waste can be below the starting -1: two identical boxes of area 100 give 100 - 100 - 100 =
    // -100. The flag makes the first pair count regardless.
    bool first = true;
    for (int i = 0; i < kAll - 1; ++i) {
        for (int j = i + 1; j < kAll; ++j) {
            // Two 10 by 10 boxes side by side with a gap of 10 have a cover of 30 by 10, so the
            // waste is 300 - 100 - 100 = 100. Pairs that fit together badly make good starting
            // points for separate groups.
            const float waste = Area(Combine(all[i].rect, all[j].rect)) - areas[i] - areas[j];
            if (first || waste > worst) {
                worst = waste;
                seed0 = i;
                seed1 = j;
                first = false;
            }
        }
    }
    int group[kAll];
    for (int& g : group) g = -1;
    int count[2] = {1, 1};
    CollisionBox cover[2] = {all[seed0].rect, all[seed1].rect};
    group[seed0] = 0;
    group[seed1] = 1;

    auto assign = [&](int i, int g) {
        group[i] = g;
        cover[g] = count[g] ? Combine(cover[g], all[i].rect) : all[i].rect;
        ++count[g];
    };
    while (count[0] + count[1] < kAll) {
        // With a minimum of 4, a group holding 1 entry while 3 remain takes all three, or it would
        // end up underfull.
        const int remaining = kAll - count[0] - count[1];
        // A group that needs every remaining entry to reach the minimum takes them.
        if (count[0] + remaining <= kMinBranches || count[1] + remaining <= kMinBranches) {
            const int g = count[0] + remaining <= kMinBranches ? 0 : 1;
            for (int i = 0; i < kAll; ++i)
                if (group[i] < 0) assign(i, g);
            break;
        }
        int pick = -1;
        float best = -1.0f;
        float grow0 = 0.0f, grow1 = 0.0f;
        const float area0 = Area(cover[0]);
        const float area1 = Area(cover[1]);
        for (int i = 0; i < kAll; ++i) {
            if (group[i] >= 0) continue;
            const float d0 = Area(Combine(cover[0], all[i].rect)) - area0;
            const float d1 = Area(Combine(cover[1], all[i].rect)) - area1;
            // The entry with the clearest preference goes first, while the covers are still small.
            // It joins the group that grows less; on a tie the group with fewer entries, then the
            // first.
            const float diff = d0 > d1 ? d0 - d1 : d1 - d0;
            if (pick < 0 || diff > best) {
                best = diff;
                pick = i;
                grow0 = d0;
                grow1 = d1;
            }
        }
        int g;
        if (grow0 < grow1) g = 0;
        else if (grow1 < grow0) g = 1;
        else g = count[1] < count[0] ? 1 : 0;
        assign(pick, g);
    }

    // Saved because the reset clears it. The node keeps its address, so the parent's pointer to it
    // stays valid, and only the other half needs a new entry.
    const int32_t level = node->level;
    *node = Node();
    node->level = level;
    Node* other = AllocNode();
    other->level = level;
    for (int i = 0; i < kAll; ++i) {
        Node* into = group[i] == 0 ? node : other;
        into->Set(into->count++, all[i]);
    }
    *newNode = other;
}

bool RTree::InsertRec(const Branch& branch, Node* node, Node** newNode, int32_t level)
{
    // Levels count up from 0 at the leaves. Stopping at a given level lets a removed subtree
    // return at its old height, not just instances at the bottom.
    if (node->level > level) {
        // The branch that grows least, ties to the smaller one.
        int best = 0;
        float bestGrowth = 0.0f, bestArea = 0.0f;
        for (int32_t i = 0; i < node->count; ++i) {
            const float area = Area(node->rects[i]);
            const float growth = Area(Combine(branch.rect, node->rects[i])) - area;
            if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
                best = i;
                bestGrowth = growth;
                bestArea = area;
            }
        }
        Node* child = node->Child(best);
        PrefetchNode(child);
        Node* split = nullptr;
        if (!InsertRec(branch, child, &split, level)) {
            // Without a split the child only gained an entry, so enlarging its cover is enough.
            // After a split it has lost some, and both covers are worked out anew.
            node->rects[best] = Combine(branch.rect, node->rects[best]);
            return false;
        }
        node->rects[best] = NodeCover(child);
        Branch added;
        added.child = split;
        added.rect = NodeCover(split);
        return AddBranch(added, node, newNode);
    }
    return AddBranch(branch, node, newNode);
}

void RTree::InsertAtLevel(const Branch& branch, int32_t level)
{
    Node* split = nullptr;
    if (!InsertRec(branch, root, &split, level)) return;
    // The tree gains height only here, at the root, which keeps every leaf at the same depth.
    Node* newRoot = AllocNode();
    newRoot->level = root->level + 1;
    newRoot->rects[0] = NodeCover(root);
    newRoot->items[0] = root;
    newRoot->rects[1] = NodeCover(split);
    newRoot->items[1] = split;
    newRoot->count = 2;
    root = newRoot;
}

void RTree::Insert(const CollisionBox& rect, CInstance* instance)
{
    // Duplicates are not looked for: inserting an instance twice leaves two entries.
    Branch branch;
    branch.rect = rect;
    branch.instance = instance;
    InsertAtLevel(branch, 0);
}

bool RTree::RemoveRec(const CollisionBox& rect, CInstance* instance, Node* node,
                      ListNode** reinsert)
{
    auto disconnect = [node](int32_t i) {
        // The last entry fills the gap, so order within a node is not kept.
        const int32_t last = --node->count;
        node->rects[i] = node->rects[last];
        node->items[i] = node->items[last];
        node->rects[last] = CollisionBox{};
        node->items[last] = nullptr;
    };
    if (node->level > 0) {
        for (int32_t i = 0; i < node->count; ++i) {
            // Only branches overlapping the given box are entered, so it must overlap the box used
            // at insertion. At a leaf the instance pointer alone decides.
            if (!Overlap(rect, node->rects[i])) continue;
            Node* child = node->Child(i);
            PrefetchNode(child);
            // The search goes on to the next branch when this one lacks the instance, since covers
            // may overlap.
            if (!RemoveRec(rect, instance, child, reinsert)) continue;
            if (child->count >= kMinBranches) {
                node->rects[i] = NodeCover(child);
            } else {
                // Too few left: its entries go back in once the removal is done.
                auto* item = static_cast<ListNode*>(MEM_ALLOC(sizeof(ListNode)));
                item->node = child;
                item->next = *reinsert;
                *reinsert = item;
                disconnect(i);
            }
            return true;
        }
        return false;
    }
    for (int32_t i = 0; i < node->count; ++i) {
        if (node->items[i] == instance) {
            disconnect(i);
            return true;
        }
    }
    return false;
}

bool RTree::Remove(const CollisionBox& rect, CInstance* instance)
{
    ListNode* reinsert = nullptr;
    if (!RemoveRec(rect, instance, root, &reinsert)) return false;
    while (reinsert) {
        ListNode* item = reinsert;
        reinsert = item->next;
        Node* node = item->node;
        MEM_FREE(item);
        // Entries return at the level of the node they came from: those of a leaf at 0, and child
        // nodes held at level 1 at 1 again. That keeps the leaves level.
        for (int32_t i = 0; i < node->count; ++i) InsertAtLevel(node->BranchAt(i), node->level);
        FreeNode(node);
    }
    // A root with a single child adds a step and no choice, so the child takes over. A leaf root
    // is exempt, as its entry is an instance.
    if (root->count == 1 && root->level > 0) {
        Node* child = root->Child(0);
        FreeNode(root);
        root = child;
    }
    return true;
}

int32_t RTree::SearchRec(const Node* node, const CollisionBox& rect, Visitor visitor, void* data,
                         bool* stop) const
{
    int32_t found = 0;
    for (int32_t i = 0; i < node->count && !*stop; ++i) {
        if (!Overlap(rect, node->rects[i])) continue;
        if (node->level > 0) {
            found += SearchRec(node->Child(i), rect, visitor, data, stop);
        } else {
            // Counted before the visitor is asked, so the entry that stops the search is included.
            // Without a visitor the search just counts.
            ++found;
            if (visitor && !visitor(node->Instance(i), data)) *stop = true;
        }
    }
    return found;
}

int32_t RTree::Search(const CollisionBox& rect, Visitor visitor, void* data) const
{
    // Shared by the whole recursion, so that one refusal ends the search at every level. A visitor
    // must not insert or remove entries, because the walk goes by index through the nodes.
    bool stop = false;
    return SearchRec(root, rect, visitor, data, &stop);
}

int32_t RTree::SearchSegmentRec(const Node* node, float x1, float y1, float x2, float y2,
                                Visitor visitor, void* data, bool* stop) const
{
    int32_t found = 0;
    for (int32_t i = 0; i < node->count && !*stop; ++i) {
        if (!SegmentMeets(node->rects[i], x1, y1, x2, y2)) continue;
        if (node->level > 0) {
            found += SearchSegmentRec(node->Child(i), x1, y1, x2, y2, visitor, data, stop);
        } else {
            ++found;
            if (visitor && !visitor(node->Instance(i), data)) *stop = true;
        }
    }
    return found;
}

int32_t RTree::SearchSegment(float x1, float y1, float x2, float y2, Visitor visitor,
                             void* data) const
{
    // SegmentMeets needs the left end first. Both coordinates are swapped together, which leaves
    // the segment the same.
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    bool stop = false;
    return SearchSegmentRec(root, x1, y1, x2, y2, visitor, data, &stop);
}

CollisionBox RTree::Cover() const { return NodeCover(root); }

// ---- the pass -----------------------------------------------------------------------------------

RTree* Collision_Tree()
{
    if (!g_InstanceTree) g_InstanceTree = new RTree(1024);
    return g_InstanceTree;
}

void HandleCollision()
{
    const ProfileSection section(PROFILE_HANDLE_COLLISION);
    if (g_CollisionSpatialTree) TreePass();
    else PairListPass();
}

void Collision_AddPair(CInstance* first, CInstance* second)
{
    if (g_pairCount == g_pairCapacity) {
        g_pairCapacity = std::max(32, g_pairCapacity * 2);
        g_pairs = static_cast<PairEntry*>(
            MEM_REALLOC(g_pairs, sizeof(PairEntry) * static_cast<size_t>(g_pairCapacity)));
    }
    g_pairs[g_pairCount++] = {first, second};
}

int32_t Collision_PairCount() { return g_pairCount; }

bool Collision_ProcessPair(CInstance* first, CInstance* second)
{
    // Checked again at this point because handlers of earlier pairs may have moved, deactivated or
    // separated the two since they were collected.
    if (!Collision_Instance(first, second, true) || first->deactivated || second->deactivated)
        return false;
    // Queued before the events so that it searches the tree again in the next pass, even if it did
    // not move itself.
    Collision_QueueMoved(second);
    Respond(first, second);
    return true;
}

void Collision_AddInstance(CInstance* instance)
{
    if (!g_CollisionSpatialTree || !instance) return;
    Collision_Tree();
    Compute_BoundingBox(instance, true);
    // A new instance counts as moved, so it meets what it was placed on even if it stands still.
    Collision_QueueMoved(instance);
}

void Collision_MarkDirty(CInstance* instance)
{
    if (!g_CollisionSpatialTree || !instance) return;
    // First in both queues already (its other coordinate was just stored):
    // the two pushes would leave them as they are.
    if (g_dirty.head.next == &instance->dirtyLink && g_moved.head.next == &instance->movedLink) return;
    g_dirty.PushFront(&instance->dirtyLink);
    Collision_QueueMoved(instance);
}

void Collision_QueueMoved(CInstance* instance)
{
    if (!g_CollisionSpatialTree || !instance) return;
    g_moved.PushFront(&instance->movedLink);
}

namespace {

CollisionBox StoredBox(const CInstance* instance)
{
    // The instance's current box may have changed since insertion; this is the one by which the
    // tree can find the entry.
    return {instance->treeBox[0], instance->treeBox[1], instance->treeBox[2], instance->treeBox[3]};
}

// Removes the instance's entry from the tree, by the box it was stored with;
// the whole tree is searched only when that fails.
void RemoveEntry(RTree* tree, CInstance* instance, const CollisionBox& box)
{
    if (!tree->Remove(box, instance)) {
        ++g_wholeTreeSearches;
        // The cover overlaps every branch, so this search can reach any leaf.
        tree->Remove(tree->Cover(), instance);
    }
    instance->treeGeneration = 0;
}

void InsertEntry(RTree* tree, CInstance* instance)
{
    const CollisionBox box = Instance_Box(instance);
    tree->Insert(box, instance);
    // Recorded together with the box below. Both must describe the entry just made, or the next
    // removal would search in the wrong place.
    instance->treeGeneration = tree->Generation();
    instance->treeBox[0] = box.left;
    instance->treeBox[1] = box.top;
    instance->treeBox[2] = box.right;
    instance->treeBox[3] = box.bottom;
}

}  // namespace

bool Collision_InTree(const CInstance* instance)
{
    // If an instance was stored in generation 3 and the tree has since been rebuilt as 4, it has
    // no entry, and nobody had to visit it to say so.
    return g_InstanceTree && instance->treeGeneration == g_InstanceTree->Generation();
}

int64_t Collision_WholeTreeSearches() { return g_wholeTreeSearches; }

void Collision_UpdateEntry(CInstance* instance, const CollisionBox& previous)
{
    (void)previous;
    if (!g_CollisionSpatialTree || instance->markedDestroyed || !InTree(instance)) return;
    // The old entry is taken out first; inserting alone would leave the instance in the tree
    // twice.
    RTree* tree = Collision_Tree();
    // A new instance has no entry yet: nothing to take out.
    if (Collision_InTree(instance)) RemoveEntry(tree, instance, StoredBox(instance));
    InsertEntry(tree, instance);
}

void Collision_UpdateDirty()
{
    while (g_dirty.head.next != &g_dirty.head) {
        CInstanceLink* link = g_dirty.head.next;
        // Unlinked before the box is computed, so the loop moves on. The head is read again each
        // turn because the ring may change meanwhile.
        link->Unlink();
        if (!link->instance->markedDestroyed) Compute_BoundingBox(link->instance, true);
    }
}

void Collision_RemoveInstance(CInstance* instance)
{
    if (!instance) return;
    // The generation test comes first: it skips instances without an entry and those stored in an
    // earlier tree.
    if (Collision_InTree(instance)) RemoveEntry(g_InstanceTree, instance, StoredBox(instance));
    // While no link is in a ring the instance's are not: their lines stay
    // unread.
    if (CInstanceLink::NoneLinked()) return;
    instance->movedLink.Unlink();
    instance->dirtyLink.Unlink();
}

void Collision_RebuildTree()
{
    delete g_InstanceTree;
    // The new generation outdates whatever the instances remember, so they need no clearing before
    // they are inserted.
    g_InstanceTree = new RTree(1024);
    if (!RunRoom) return;
    // Deactivated instances stay in the tree (queries skip them), so that
    // an activation finds them there again.
    for (CInstanceList* list : {&RunRoom->instances, &RunRoom->deactivated}) {
        for (CInstance* instance = list->head; instance; instance = instance->listNext) {
            if (instance->markedDestroyed || !InTree(instance)) continue;
            if (Collision_BoxStale(instance)) Compute_BoundingBox(instance, false);
            InsertEntry(g_InstanceTree, instance);
        }
    }
}

int Collision_ChooseQuery(int32_t target, CObject** definition)
{
    if (definition) *definition = nullptr;
    if (!g_CollisionSpatialTree || target >= INSTANCE_ID_FIRST) return COLLISION_QUERY_SCAN;
    if (target == TARGET_ALL) return COLLISION_QUERY_TREE;
    if (target < 0) return COLLISION_QUERY_SCAN;
    CObject* object = Object_FindByIndex(target);
    if (!object) return COLLISION_QUERY_NONE;
    if (definition) *definition = object;
    // An object with fewer instances than the tree has levels above the leaves is quicker to scan.
    // With a root level of 2, one instance is scanned and two use the tree; with a lone leaf as
    // root, the tree is chosen.
    return object->instancesAll.count < Collision_Tree()->RootLevel() ? COLLISION_QUERY_SCAN
                                                                      : COLLISION_QUERY_TREE;
}

bool Collision_IsQueuedMoved(const CInstance* instance)
{
    return instance->movedLink.owner == &g_moved;
}
bool Collision_IsDirty(const CInstance* instance) { return instance->dirtyLink.owner == &g_dirty; }

// ---- services -----------------------------------------------------------------------------------

void Collision_SetMotion(const CollisionMotion& motion) { g_motion = motion; }

void Collision_Install()
{
    // Read, changed and written back, so that services set by others are kept.
    CInstanceServices services = Instance_GetServices();
    services.collisionMarkDirty = Collision_MarkDirty;
    services.collisionRemove = Collision_RemoveInstance;
    services.physicsCreateBody = CreatePhysicsBody;
    Instance_SetServices(services);
}

void Collision_Reset()
{
    delete g_InstanceTree;
    g_InstanceTree = nullptr;
    // Unlinks the instances still queued, without touching the instances otherwise.
    g_moved.Clear();
    g_dirty.Clear();
    MEM_FREE(g_pairs);
    g_pairs = nullptr;
    // The capacities go to zero along with the pointers; otherwise the next pair or held instance
    // would be written through null.
    g_pairCount = g_pairCapacity = 0;
    MEM_FREE(g_held);
    g_held = nullptr;
    g_heldCount = g_heldCapacity = 0;
    g_CollisionPass = 0;
}
