#include <cmath>

#include "Memory/Memory_Manager.h"
#include "Object/Object_Instance.h"

// One run of equal sort depths in a list that is in sort order: its first and
// last instance. The runs form a treap keyed by depth, so the run a new
// instance goes after is found in logarithmic time.
struct CDepthGroup {
    float depth;
    int32_t count;
    CInstance* first;
    CInstance* last;
    CDepthGroup* left;
    CDepthGroup* right;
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

CDepthGroup* RotateRight(CDepthGroup* node)
{
    CDepthGroup* left = node->left;
    node->left = left->right;
    left->right = node;
    return left;
}

CDepthGroup* RotateLeft(CDepthGroup* node)
{
    CDepthGroup* right = node->right;
    node->right = right->left;
    right->left = node;
    return right;
}

CDepthGroup* Insert(CDepthGroup* root, CDepthGroup* group)
{
    if (!root) return group;
    if (group->depth < root->depth) {
        root->left = Insert(root->left, group);
        if (root->left->priority > root->priority) root = RotateRight(root);
    } else {
        root->right = Insert(root->right, group);
        if (root->right->priority > root->priority) root = RotateLeft(root);
    }
    return root;
}

// Joins two treaps whose keys are all lower in a than in b.
CDepthGroup* Merge(CDepthGroup* a, CDepthGroup* b)
{
    if (!a) return b;
    if (!b) return a;
    if (a->priority > b->priority) {
        a->right = Merge(a->right, b);
        return a;
    }
    b->left = Merge(a, b->left);
    return b;
}

CDepthGroup* Erase(CDepthGroup* root, const CDepthGroup* group)
{
    if (!root) return nullptr;
    if (root == group) return Merge(root->left, root->right);
    if (group->depth < root->depth) root->left = Erase(root->left, group);
    else root->right = Erase(root->right, group);
    return root;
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

void FreeAll(CDepthGroup* node)
{
    while (node) {
        FreeAll(node->left);
        CDepthGroup* right = node->right;
        MEM_FREE(node);
        node = right;
    }
}

CDepthGroup* NewGroup(float depth, CInstance* instance)
{
    auto* group = static_cast<CDepthGroup*>(MEM_ALLOC_NOCLEAR(sizeof(CDepthGroup)));
    if (!group) return nullptr;
    *group = CDepthGroup{depth, 1, instance, instance, nullptr, nullptr, NextPriority()};
    return group;
}

}  // namespace

CInstanceList::~CInstanceList() { FreeAll(groups); }

void CInstanceList::LinkAfter(CInstance* instance, CInstance* after)
{
    instance->listPrev = after;
    if (after) {
        instance->listNext = after->listNext;
        if (after->listNext) after->listNext->listPrev = instance;
        else tail = instance;
        after->listNext = instance;
    } else {
        instance->listNext = head;
        if (head) head->listPrev = instance;
        else tail = instance;
        head = instance;
    }
}

void CInstanceList::DropIndex()
{
    FreeAll(groups);
    groups = nullptr;
    for (CInstance* i = head; i; i = i->listNext) i->depthGroup = nullptr;
    ordered = false;
}

void CInstanceList::TryIndex()
{
    for (CInstance* i = head; i && i->listNext; i = i->listNext)
        if (!(i->sortDepth <= i->listNext->sortDepth)) return;
    CDepthGroup* group = nullptr;
    for (CInstance* i = head; i; i = i->listNext) {
        if (group && group->depth == i->sortDepth) {
            group->last = i;
            ++group->count;
        } else {
            group = NewGroup(i->sortDepth, i);
            if (!group) {
                DropIndex();
                return;
            }
            groups = Insert(groups, group);
        }
        i->depthGroup = group;
    }
    ordered = true;
}

void CInstanceList::AddByDepth(CInstance* instance)
{
    if (instance->listOwner) instance->listOwner->Remove(instance);
    const float d = instance->depth;
    if (std::isnan(d)) {
        if (ordered) DropIndex();
        ++nanCount;
    }
    ++count;
    instance->listOwner = this;
    if (ordered) {
        CDepthGroup* group = Floor(groups, d);
        LinkAfter(instance, group ? group->last : nullptr);
        if (group && group->depth == d) {
            group->last = instance;
            ++group->count;
        } else if ((group = NewGroup(d, instance)) != nullptr) {
            groups = Insert(groups, group);
        } else {
            DropIndex();
        }
        instance->depthGroup = group;
    } else {
        CInstance* p = tail;
        while (p && d < p->sortDepth) p = p->listPrev;
        LinkAfter(instance, p);
    }
    instance->sortDepth = d;
}

void CInstanceList::Append(CInstance* instance)
{
    if (instance->listOwner) instance->listOwner->Remove(instance);
    if (ordered) DropIndex();
    if (std::isnan(instance->sortDepth)) ++nanCount;
    ++count;
    instance->listOwner = this;
    LinkAfter(instance, tail);
}

void CInstanceList::Remove(CInstance* instance)
{
    if (!Contains(instance)) return;
    if (CDepthGroup* group = instance->depthGroup) {
        if (--group->count == 0) {
            groups = Erase(groups, group);
            MEM_FREE(group);
        } else {
            if (group->first == instance) group->first = instance->listNext;
            if (group->last == instance) group->last = instance->listPrev;
        }
        instance->depthGroup = nullptr;
    }
    if (instance->listPrev) instance->listPrev->listNext = instance->listNext;
    else head = instance->listNext;
    if (instance->listNext) instance->listNext->listPrev = instance->listPrev;
    else tail = instance->listPrev;
    instance->listNext = instance->listPrev = nullptr;
    instance->listOwner = nullptr;
    --count;
    const bool wasNaN = std::isnan(instance->sortDepth);
    if (wasNaN) --nanCount;
    if (count == 0) {
        FreeAll(groups);
        groups = nullptr;
        nanCount = 0;
        ordered = true;
    } else if (!ordered && wasNaN && nanCount == 0) {
        TryIndex();
    }
}
