// The per-step collision pass and the instance spatial tree.
//
// HandleCollision finds the pairs of instances that meet and whose objects
// have collision events for each other, resolves solid contacts and raises
// the collision events in both directions. Two modes, chosen by the archive
// option g_CollisionSpatialTree:
// - without the tree, every pair of own instances of the listed object pairs
//   is tested (an object paired with itself meets each pair of its instances
//   twice, once in each order);
// - with the tree, every instance's box is kept in an R-tree and only the
//   instances queued as moved query it, each pair once per pass.
//
// Tree bookkeeping: a change of position, image, scale, angle, sprite, mask
// or object calls Collision_MarkDirty (the dirty list and the moved queue);
// each box computation updates the instance's entry; a destroyed instance
// leaves through Collision_RemoveInstance, and the room rebuilds the tree
// after removing destroyed instances. Without the tree these do nothing.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Object/Object_Collision.h"

class CInstance;
class CObject;

// ---- the R-tree -----------------------------------------------------------------------

// An R-tree of instances with integer rectangles (inclusive) and float areas;
// quadratic split, 2 to 6 branches per node. Nodes come from blocks of
// blockSize nodes with a free list.
//
// A node keeps its branches' rectangles together, ahead of their children,
// and starts on a cache line: the descent of an insertion or a search reads
// two lines of a node to choose its way and the third for the child it
// takes, where whole branches spread the rectangles over four or five.
class RTree {
public:
    static constexpr int kMaxBranches = 6;
    static constexpr int kMinBranches = 2;

    struct Node;
    // A branch as it travels between nodes (an insertion, a split).
    struct Branch {
        CollisionBox rect;
        Node* child = nullptr;          // inner nodes
        CInstance* instance = nullptr;  // leaves
    };
    struct alignas(64) Node {
        int32_t count = 0;
        int32_t level = 0;  // 0 for a leaf, the height of the subtree otherwise
        CollisionBox rects[kMaxBranches] = {};
        // The child of each branch of an inner node, the instance of each of a leaf.
        void* items[kMaxBranches] = {};

        Node* Child(int32_t i) const { return static_cast<Node*>(items[i]); }
        CInstance* Instance(int32_t i) const { return static_cast<CInstance*>(items[i]); }
        Branch BranchAt(int32_t i) const
        {
            Branch b;
            b.rect = rects[i];
            if (level > 0) b.child = Child(i);
            else b.instance = Instance(i);
            return b;
        }
        void Set(int32_t i, const Branch& b)
        {
            rects[i] = b.rect;
            items[i] = level > 0 ? static_cast<void*>(b.child) : static_cast<void*>(b.instance);
        }
    };

    // A visitor returns false to stop the search.
    using Visitor = bool (*)(CInstance* instance, void* data);

    explicit RTree(int32_t blockSize = 1024);
    virtual ~RTree();
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    void Insert(const CollisionBox& rect, CInstance* instance);
    // Removes the entry of the instance found among branches overlapping the
    // rectangle; false when none.
    bool Remove(const CollisionBox& rect, CInstance* instance);
    // Entries whose rectangles overlap the rectangle (bounds inclusive); the
    // number of entries given to the visitor.
    int32_t Search(const CollisionBox& rect, Visitor visitor, void* data) const;
    // Entries whose rectangles the segment crosses, each column [left,
    // right + 1) against the rows [top, bottom + 1).
    int32_t SearchSegment(float x1, float y1, float x2, float y2, Visitor visitor,
                          void* data) const;

    int32_t RootLevel() const { return root->level; }
    // A number no other tree of this run has had: instances record the
    // generation of the tree that holds their entry.
    uint32_t Generation() const { return generation; }
    // The rectangle covering every entry (all zero when empty).
    CollisionBox Cover() const;
    const Node* Root() const { return root; }

private:
    struct ListNode;

    Node* AllocNode();
    void FreeNode(Node* node);
    void FreeTree(Node* node);
    bool InsertRec(const Branch& branch, Node* node, Node** newNode, int32_t level);
    void InsertAtLevel(const Branch& branch, int32_t level);
    bool AddBranch(const Branch& branch, Node* node, Node** newNode);
    void SplitNode(Node* node, const Branch& branch, Node** newNode);
    bool RemoveRec(const CollisionBox& rect, CInstance* instance, Node* node, ListNode** reinsert);
    int32_t SearchRec(const Node* node, const CollisionBox& rect, Visitor visitor, void* data,
                      bool* stop) const;
    int32_t SearchSegmentRec(const Node* node, float x1, float y1, float x2, float y2,
                             Visitor visitor, void* data, bool* stop) const;

    Node* root = nullptr;
    uint32_t generation;
    int32_t blockSize;
    Node* freeList = nullptr;
    void** blocks = nullptr;  // as allocated (the nodes start on the next cache line)
    int32_t blockCount = 0;
};

// ---- the pass and the tree bookkeeping ------------------------------------------------------

// The instance tree, null until first made.
extern RTree* g_InstanceTree;
// Made on first use.
RTree* Collision_Tree();
// Tree mode: number of the running pass, raised at the end of each.
extern int32_t g_CollisionPass;

// The collision stage of the step.
void HandleCollision();

// Tree mode: tests one collected pair and responds when they meet and
// neither is deactivated; true then.
bool Collision_ProcessPair(CInstance* first, CInstance* second);
// Appends to the pass's pair array.
void Collision_AddPair(CInstance* first, CInstance* second);
// Number of pairs collected by the last tree-mode pass.
int32_t Collision_PairCount();

// Tree mode: the room added an instance: its box and entry, and the moved queue.
void Collision_AddInstance(CInstance* instance);
// Tree mode: to the front of the dirty list and into the moved queue.
void Collision_MarkDirty(CInstance* instance);
// Tree mode: to the front of the moved queue.
void Collision_QueueMoved(CInstance* instance);
// Tree mode, live instances whose object puts them into the tree: replaces
// the instance's entry by the current box. The entry is found under the box
// the instance records it was stored with (previous, the box before this
// computation, is not needed for that); an instance without an entry gets
// one, with no search.
void Collision_UpdateEntry(CInstance* instance, const CollisionBox& previous);
// Recomputes the box of every live instance of the dirty list; empties it.
void Collision_UpdateDirty();
// Removes the instance's entry and takes it out of both queues.
void Collision_RemoveInstance(CInstance* instance);
// A new tree of every live instance of the run room whose object puts them
// into the tree.
void Collision_RebuildTree();

constexpr int COLLISION_QUERY_NONE = -1;
constexpr int COLLISION_QUERY_TREE = 1;
constexpr int COLLISION_QUERY_SCAN = 2;
// How a query over a target's instances runs: scan without the tree or for
// an instance id; the tree for all; for an object index none when it does
// not exist (*definition gets it otherwise), a scan when it has fewer
// instances than the tree's root level, else the tree. Other targets scan.
int Collision_ChooseQuery(int32_t target, CObject** definition);

// Whether the instance has an entry in the current tree.
bool Collision_InTree(const CInstance* instance);
// How many removals have fallen back to a search of the whole tree (an
// entry not found under the box it was stored with). The bookkeeping keeps
// each instance's stored box, so this stays 0 unless the tree is damaged.
int64_t Collision_WholeTreeSearches();

// Queue membership, for the tree bookkeeping's callers and tests.
bool Collision_IsQueuedMoved(const CInstance* instance);
bool Collision_IsDirty(const CInstance* instance);

// ---- services ----------------------------------------------------------------------------------

// Overrides of the motion the solid response uses; an unset entry uses the
// instance's own (CInstance::StepPath, CInstance::SetPosition).
struct CollisionMotion {
    bool (*stepPath)(CInstance* instance) = nullptr;
    void (*setPosition)(CInstance* instance, float x, float y) = nullptr;
};
void Collision_SetMotion(const CollisionMotion& motion);

// Installs Collision_MarkDirty, Collision_RemoveInstance and
// CreatePhysicsBody as the instances' services, keeping the others.
void Collision_Install();
// Frees the tree and the pair array, empties both queues, pass number 0.
void Collision_Reset();
