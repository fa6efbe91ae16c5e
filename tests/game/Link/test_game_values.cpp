// Val, the game layer's value, keeps its value in registers and hands the
// runtime copies of its fields: what it holds must still be counted and
// released exactly once, and an array it takes must keep the runtime's
// copy-on-write rule for the variables it is stored into.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

#include "Link/Game_Unit.h"
#include "runner/Code/code_fixture.h"

namespace {

std::string Text(const Val& v) { return RValue_StringText(v.get()); }

double Element(const RValue& array, int32_t i) { return array.pArr->rows[0].items[i].val; }

TEST_F(CodeFixture, ValuesAreCountedOnceThroughCopiesMovesAndOperators)
{
    Val s("ab");
    const CSharedString* record = s.get()->pStr;
    {
        Val t = s;
        EXPECT_EQ(record->refCount, 2);
        t = t;  // a value assigned to itself keeps it
        t = std::move(t);
        EXPECT_EQ(Text(t), "ab");
        Val u = std::move(t);
        EXPECT_TRUE(t.IsUndefined());
        EXPECT_EQ(record->refCount, 2);
        Val joined = s + u + Val("!");
        EXPECT_EQ(Text(joined), "abab!");
        u = joined;
        EXPECT_EQ(record->refCount, 1);
    }
    EXPECT_EQ(record->refCount, 1);

    // Numbers keep the kind word the operators give (the left value's).
    RValue big = RValue_Undefined();
    big.kind = VALUE_INT64;
    big.v64 = 5;
    const Val five = Val::Of(&big);
    EXPECT_EQ(five.get()->Kind(), VALUE_INT64);
    EXPECT_EQ((five + Val(1)).Num(), 6);
    EXPECT_EQ((Val(7) % Val(-4)).Num(), 3);
    EXPECT_TRUE(Val(0.1 + 0.2).Is(0.3));
    EXPECT_TRUE(Val("b") > Val("a"));
    EXPECT_TRUE(Same(Val("x"), Val("x")));
}

TEST_F(CodeFixture, AnArrayAValTookIsCopiedOnWriteByEachVariableItIsStoredIn)
{
    Val array = Val::NewArray();
    ASSERT_NE(array.get()->pArr->owner, array.get());  // held by a value, no cell's

    // Two variables given the same array, as Set stores it.
    RValue p = RValue_Undefined(), q = RValue_Undefined();
    RValue::Assign(&p, array.get());
    RValue::Assign(&q, array.get());
    RValue one = RValue_Real(1), two = RValue_Real(2);
    CSharedArray::SetElement(&p, &one, 0);
    CSharedArray::SetElement(&q, &two, 0);
    EXPECT_EQ(Element(p, 0), 1);
    EXPECT_EQ(Element(q, 0), 2);
    EXPECT_NE(p.pArr, q.pArr);
    EXPECT_EQ(array.get()->pArr->rowCount, 0);  // the Val still reads the empty array

    // Once the Val is gone the last holder writes in place.
    const CSharedArray* record = array.get()->pArr;
    RValue r = RValue_Undefined();
    RValue::Assign(&r, array.get());
    array = Val();
    EXPECT_EQ(record->refCount, 1);
    CSharedArray::SetElement(&r, &one, 0);
    EXPECT_EQ(r.pArr, record);
    RValue::Clear(&p);
    RValue::Clear(&q);
    RValue::Clear(&r);
}

// The order operators on two reals give what RValue_Compare gives them:
// equal within the epsilon, a NaN difference counting as greater.
TEST_F(CodeFixture, TheOrderOfTwoRealsIsRValueComparesOrder)
{
    const double eps = g_MathEpsilon;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double pairs[][2] = {{1, 2},       {2, 1},         {1, 1},         {1, 1 + eps / 2}, {1 + eps / 2, 1},
                               {0, eps * 2}, {eps * 2, 0},   {0, -eps * 2},  {nan, 1},         {1, nan},
                               {nan, nan},   {inf, inf},     {-inf, inf},    {inf, 1},         {-0.0, 0.0}};
    for (const auto& p : pairs) {
        const Val a(p[0]), b(p[1]);
        const RValue x = RValue_Real(p[0]), y = RValue_Real(p[1]);
        const int32_t order = RValue_Compare(&x, &y, eps);
        SCOPED_TRACE(testing::Message() << p[0] << " against " << p[1]);
        EXPECT_EQ(a < b, order < 0);
        EXPECT_EQ(a > b, order > 0);
        EXPECT_EQ(a <= b, order <= 0);
        EXPECT_EQ(a >= b, order >= 0);
        EXPECT_EQ(Same(a, b), order == 0);
    }
}

}  // namespace
