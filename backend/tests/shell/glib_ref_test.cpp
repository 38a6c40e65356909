// The GLib holders give each reference back exactly once: when they go,
// when they are reset or moved onto, and before an out-parameter call
// fills them again; a move hands the reference over without giving it
// back, and release() hands it on untouched.
#include "shell/glib_ref.h"

#include <gtest/gtest.h>

#include <utility>

namespace penmoor::shell {
namespace {

// A plain GObject that clears `*alive` when it is finalised.
GObject* watched(gpointer* alive) {
  GObject* o = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  *alive = o;
  g_object_add_weak_pointer(o, alive);
  return o;
}

unsigned refs(gpointer o) { return G_OBJECT(o)->ref_count; }

TEST(GlibRef, GivesItsReferenceBackOnceWhenItGoes) {
  gpointer a = nullptr;
  {
    GRef<GObject> held(watched(&a));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(refs(a), 1u);
  }
  EXPECT_EQ(a, nullptr);
}

TEST(GlibRef, MovesHandTheReferenceOverAndReleaseWhatTheyReplace) {
  gpointer a = nullptr, b = nullptr;
  GRef<GObject> first(watched(&a));
  GRef<GObject> second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(second.get(), a);
  EXPECT_EQ(refs(a), 1u);

  GRef<GObject> other(watched(&b));
  other = std::move(second);  // b goes, a moves on untouched
  EXPECT_EQ(b, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(refs(a), 1u);
  EXPECT_EQ(other.get(), a);

  GRef<GObject>& same = other;
  other = std::move(same);  // onto itself: nothing changes hands
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(other.get(), a);
  EXPECT_EQ(refs(a), 1u);

  other.reset();
  EXPECT_EQ(a, nullptr);
  EXPECT_FALSE(other);
}

TEST(GlibRef, AnOutParameterCallReplacesWhatWasHeld) {
  gpointer a = nullptr, b = nullptr;
  GRef<GObject> held(watched(&a));
  GObject** slot = held.out();
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(*slot, nullptr);
  *slot = watched(&b);
  EXPECT_EQ(held.get(), b);

  GErrorPtr err;
  g_set_error_literal(err.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "first");
  EXPECT_STREQ(message_of(err), "first");
  g_set_error_literal(err.out(), G_FILE_ERROR, G_FILE_ERROR_FAILED, "second");
  EXPECT_STREQ(message_of(err), "second");
  EXPECT_STREQ(message_of(GErrorPtr()), "unknown error");
}

TEST(GlibRef, ReleaseHandsTheReferenceOnUntouched) {
  gpointer a = nullptr;
  GObject* raw = nullptr;
  {
    GRef<GObject> held(watched(&a));
    raw = held.release();
    EXPECT_FALSE(held);
  }
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(refs(raw), 1u);
  g_object_unref(raw);
  EXPECT_EQ(a, nullptr);
}

}  // namespace
}  // namespace penmoor::shell
