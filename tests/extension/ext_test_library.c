/* The extension library of the tests: one entry per signature the runner
 * calls (0 to 4 arguments in every mix of reals and texts, 5 to 16 reals,
 * each with a real and a text result). Every entry records what it received
 * as "name(arg,...)" (reals as %g, texts quoted, a missing text as null);
 * t_last gives that record and t_calls how many entries ran. A real result
 * is the argument count plus 0.25; a text result is "ret:" and the name. */
#include <pthread.h>
#include <stdio.h>
#include <string.h>

static char g_last[4096];
static char g_result[128];
static int g_calls;

static void Begin(const char* name)
{
    ++g_calls;
    snprintf(g_last, sizeof g_last, "%s(", name);
}

static void Append(const char* text)
{
    size_t n = strlen(g_last);
    snprintf(g_last + n, sizeof g_last - n, "%s", text);
}

static void Real(int i, double d)
{
    char text[64];
    snprintf(text, sizeof text, "%s%g", i ? "," : "", d);
    Append(text);
}

static void Text(int i, const char* t)
{
    if (i) Append(",");
    if (!t) {
        Append("null");
        return;
    }
    Append("'");
    Append(t);
    Append("'");
}

static const char* End(const char* name)
{
    Append(")");
    snprintf(g_result, sizeof g_result, "ret:%s", name);
    return g_result;
}

const char* t_last(void) { return g_last; }
double t_calls(void) { return g_calls; }

#define ARG_r(i) double a##i
#define ARG_s(i) const char* a##i
#define REC_r(i) Real(i, a##i)
#define REC_s(i) Text(i, a##i)

#define ENTRIES(name, count, params, records)                                      \
    double name##_r params                                                         \
    {                                                                              \
        Begin(#name "_r");                                                         \
        records;                                                                   \
        End(#name "_r");                                                           \
        return count + 0.25;                                                       \
    }                                                                              \
    const char* name##_s params                                                    \
    {                                                                              \
        Begin(#name "_s");                                                         \
        records;                                                                   \
        return End(#name "_s");                                                    \
    }

#define E0() ENTRIES(t, 0, (void), (void)0)
#define E1(x) ENTRIES(t##x, 1, (ARG_##x(0)), REC_##x(0))
#define E2(x, y) ENTRIES(t##x##y, 2, (ARG_##x(0), ARG_##y(1)), (REC_##x(0), REC_##y(1)))
#define E3(x, y, z) \
    ENTRIES(t##x##y##z, 3, (ARG_##x(0), ARG_##y(1), ARG_##z(2)), (REC_##x(0), REC_##y(1), REC_##z(2)))
#define E4(x, y, z, w)                                                                          \
    ENTRIES(t##x##y##z##w, 4, (ARG_##x(0), ARG_##y(1), ARG_##z(2), ARG_##w(3)),                 \
            (REC_##x(0), REC_##y(1), REC_##z(2), REC_##w(3)))

E0()
E1(r) E1(s)
E2(r, r) E2(r, s) E2(s, r) E2(s, s)
E3(r, r, r) E3(r, r, s) E3(r, s, r) E3(r, s, s) E3(s, r, r) E3(s, r, s) E3(s, s, r) E3(s, s, s)
E4(r, r, r, r) E4(r, r, r, s) E4(r, r, s, r) E4(r, r, s, s) E4(r, s, r, r) E4(r, s, r, s)
E4(r, s, s, r) E4(r, s, s, s) E4(s, r, r, r) E4(s, r, r, s) E4(s, r, s, r) E4(s, r, s, s)
E4(s, s, r, r) E4(s, s, r, s) E4(s, s, s, r) E4(s, s, s, s)

static void Reals(const double* v, int n)
{
    for (int i = 0; i < n; ++i) Real(i, v[i]);
}

#define P5 double a0, double a1, double a2, double a3, double a4
#define V5 a0, a1, a2, a3, a4
#define P6 P5, double a5
#define V6 V5, a5
#define P7 P6, double a6
#define V7 V6, a6
#define P8 P7, double a7
#define V8 V7, a7
#define P9 P8, double a8
#define V9 V8, a8
#define P10 P9, double a9
#define V10 V9, a9
#define P11 P10, double a10
#define V11 V10, a10
#define P12 P11, double a11
#define V12 V11, a11
#define P13 P12, double a12
#define V13 V12, a12
#define P14 P13, double a13
#define V14 V13, a13
#define P15 P14, double a14
#define V15 V14, a14
#define P16 P15, double a15
#define V16 V15, a15
#define MANY(n) ENTRIES(tr##n, n, (P##n), do { const double v[] = {V##n}; Reals(v, n); } while (0))

MANY(5) MANY(6) MANY(7) MANY(8) MANY(9) MANY(10) MANY(11) MANY(12) MANY(13) MANY(14) MANY(15)
MANY(16)

/* A text result of none. */
const char* t_none(void)
{
    Begin("t_none");
    End("t_none");
    return NULL;
}

/* The entry of one real and one text that the tests find under its
 * decorated name "_g@12". A GNU-built library cannot export that name (the
 * linker reads "name@12" as a symbol version), so the tests map the name to
 * this entry through the runner's symbol look-up. */
double DecoratedEntry(double a0, const char* a1)
{
    Begin("g");
    Real(0, a0);
    Text(1, a1);
    End("g");
    return 7.5;
}

/* The runner's functions handed to t_RegisterCallbacks. */
typedef void (*PostEventFn)(int map, int subtype);
typedef int (*CreateMapFn)(int count, ...);
typedef int (*AddRealFn)(int map, const char* key, double value);
typedef int (*AddTextFn)(int map, const char* key, const char* text);

static PostEventFn g_post;
static CreateMapFn g_create;
static AddRealFn g_addReal;
static AddTextFn g_addText;

void t_RegisterCallbacks(void* post, void* create, void* addReal, void* addText)
{
    g_post = (PostEventFn)post;
    g_create = (CreateMapFn)create;
    g_addReal = (AddRealFn)addReal;
    g_addText = (AddTextFn)addText;
}

static int g_subtype;

static void* PostFromThread(void* unused)
{
    (void)unused;
    int map = g_create(2, "from", 0.0, "thread", "n", 42.0, (const char*)NULL);
    g_addReal(map, "r", 1.5);
    g_addText(map, "t", "x");
    g_post(map, g_subtype);
    return NULL;
}

/* Posts a map from a thread of its own (joined before it returns); 1 when
 * the callbacks were there. */
double t_post_from_thread(double subtype)
{
    if (!g_post || !g_create || !g_addReal || !g_addText) return 0;
    g_subtype = (int)subtype;
    pthread_t thread;
    if (pthread_create(&thread, NULL, PostFromThread, NULL) != 0) return 0;
    pthread_join(thread, NULL);
    return 1;
}
