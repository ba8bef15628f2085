#pragma once

// Owning handles for the GLib objects the Linux services use, so that every
// early return frees what it took and no C cast is needed at the call sites.

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>
#include <utility>

namespace tovrin::glib {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// A GObject subclass instance, unreferenced when the handle goes.
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct CharsFree {
  void operator()(gchar* s) const { g_free(s); }
};
using Chars = std::unique_ptr<gchar, CharsFree>;

struct StrvFree {
  void operator()(gchar** v) const { g_strfreev(v); }
};
using Strv = std::unique_ptr<gchar*, StrvFree>;

struct KeyFileFree {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using HashTable = std::unique_ptr<GHashTable, HashTableUnref>;

// Collects a GError from a call that takes GError**, for example
//   glib::ErrorSlot err; f(..., err.out()); if (err) ...
class ErrorSlot {
 public:
  GError** out() { return &error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const GError* get() const { return error_; }
  ErrorPtr take() { return ErrorPtr(std::exchange(error_, nullptr)); }
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (error_) g_error_free(error_);
  }

 private:
  GError* error_ = nullptr;
};

// The error's message; a D-Bus error's "GDBus.Error:name: " prefix is left out,
// since the member reads this text.
inline std::string message_of(const GError* error) {
  if (!error) return "unknown error";
  ErrorPtr copy(g_error_copy(error));
  g_dbus_error_strip_remote_error(copy.get());
  return copy->message ? std::string(copy->message) : std::string("unknown error");
}

}  // namespace tovrin::glib
