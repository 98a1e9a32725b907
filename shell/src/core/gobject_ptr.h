#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace morv {

// Owns one reference to a GObject.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const {
    if (error) g_error_free(error);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const {
    if (bytes) g_bytes_unref(bytes);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// A weak reference of its own on the heap, for what outlives the scope that
// made it: a list of objects, the data of a callback on a later turn.
struct WeakRefFree {
  void operator()(GWeakRef* ref) const {
    g_weak_ref_clear(ref);
    delete ref;
  }
  // The same as a GDestroyNotify.
  static void notify(gpointer ref) { WeakRefFree{}(static_cast<GWeakRef*>(ref)); }
};
using WeakRefPtr = std::unique_ptr<GWeakRef, WeakRefFree>;

inline WeakRefPtr new_weak_ref(gpointer object) {
  WeakRefPtr ref(new GWeakRef);
  g_weak_ref_init(ref.get(), object);
  return ref;
}

// A signal connection that is cut when its owner goes. It holds only a weak
// reference to the instance, so it neither keeps the instance alive nor
// touches it once it has been finalized.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : id_(id) {
    g_weak_ref_init(&instance_, instance);
    armed_ = true;
  }
  SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      if (other.armed_) {
        GObject* instance = static_cast<GObject*>(g_weak_ref_get(&other.instance_));
        g_weak_ref_init(&instance_, instance);
        if (instance) g_object_unref(instance);
        armed_ = true;
        id_ = std::exchange(other.id_, 0);
        other.release();
      }
    }
    return *this;
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (!armed_) return;
    if (GObject* instance = static_cast<GObject*>(g_weak_ref_get(&instance_))) {
      if (id_ && g_signal_handler_is_connected(instance, id_)) g_signal_handler_disconnect(instance, id_);
      g_object_unref(instance);
    }
    release();
  }

 private:
  void release() {
    if (armed_) g_weak_ref_clear(&instance_);
    armed_ = false;
    id_ = 0;
  }

  GWeakRef instance_{};
  bool armed_ = false;
  gulong id_ = 0;
};

// Connects `callback` to `signal` of `instance` with `data`, as a connection
// that its owner keeps and that is cut when the owner goes.
template <typename Callback>
SignalConnection connect_signal(gpointer instance, const char* signal, Callback callback, gpointer data) {
  return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(callback), data));
}

// The same, run after the instance's own handler of `signal`.
template <typename Callback>
SignalConnection connect_signal_after(gpointer instance, const char* signal, Callback callback, gpointer data) {
  return SignalConnection(instance, g_signal_connect_after(instance, signal, G_CALLBACK(callback), data));
}

}  // namespace morv
