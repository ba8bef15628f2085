/*
 * Builds the store's Error texts, choosing the prefix by a GError's domain and code, never by its
 * message.
 */
#include "platform/linux/secret_store_errors.hpp"

#include <gio/gio.h>

#include "platform/linux/glib_handles.hpp"

namespace tovrin::secret_store_errors {
namespace {

bool means_service_gone(const GError* error) {
  // With no error to judge, failure keeps its own prefix and message_of supplies "unknown error".
  if (!error) return false;
  // Codes are only unique within their domain, so the domain is checked first.
  if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        return true;
      // Other D-Bus errors, such as access denied, don't show that the service is gone, so they
      // stay failures.
      default:
        return false;
    }
  }
  // GIO reports a connection closed under a call in its own domain.
  return error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED;
}

}  // namespace

Error unreachable(const GError* error) { return Error{std::string(kUnreachablePrefix) + glib::message_of(error)}; }

Error failure(const GError* error) {
  if (means_service_gone(error)) return unreachable(error);
  return Error{std::string(kFailurePrefix) + glib::message_of(error)};
}

Error failure(std::string_view reason) { return Error{std::string(kFailurePrefix) + std::string(reason)}; }

}  // namespace tovrin::secret_store_errors
