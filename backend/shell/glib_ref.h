// Owning holders for what GLib, GTK and WebKit hand out: one reference or
// allocation, given back with its own release call when the holder goes,
// so that no way out of a function leaks it or gives it back twice. A
// holder moves and never copies; `release()` hands the pointer on to a
// call that takes it over.
#pragma once

#include <glib-object.h>

#include <utility>

namespace penmoor::shell {

template <class T, auto Release>
class GOwned {
 public:
  GOwned() = default;
  explicit GOwned(T* p) : p_(p) {}
  GOwned(GOwned&& other) noexcept : p_(other.release()) {}
  GOwned& operator=(GOwned&& other) noexcept {
    reset(other.release());
    return *this;
  }
  GOwned(const GOwned&) = delete;
  GOwned& operator=(const GOwned&) = delete;
  ~GOwned() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For a call that answers through a pointer to it (GError**): what was
  // held goes first.
  T** out() {
    reset();
    return &p_;
  }
  [[nodiscard]] T* release() { return std::exchange(p_, nullptr); }
  void reset(T* p = nullptr) {
    if (T* old = std::exchange(p_, p)) Release(old);
  }

 private:
  T* p_ = nullptr;
};

// A reference to a GObject (or a subclass: GtkApplication, WebKitSettings).
template <class T>
using GRef = GOwned<T, g_object_unref>;
using GErrorPtr = GOwned<GError, g_error_free>;
using GVariantRef = GOwned<GVariant, g_variant_unref>;
// A string (or other block) of GLib's allocator.
using GChars = GOwned<gchar, g_free>;
// A NULL-ended array of such strings.
using GStrv = GOwned<gchar*, g_strfreev>;

// The message of a GError, or `fallback` when there is none.
inline const char* message_of(const GErrorPtr& err, const char* fallback = "unknown error") {
  return err ? err.get()->message : fallback;
}

}  // namespace penmoor::shell
