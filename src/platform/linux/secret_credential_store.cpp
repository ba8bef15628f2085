#include "platform/linux/secret_credential_store.hpp"

#include <vector>

#include "core/identity.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/linux/secret_store_errors.hpp"

namespace tovrin {
namespace {

namespace errors = secret_store_errors;

constexpr std::string_view kLockedReason = "the keyring holding the sync token is locked";

struct SecretValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using SecretValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// The items of a search, each owned.
std::vector<glib::Object<SecretItem>> take_items(GList* list) {
  std::vector<glib::Object<SecretItem>> items;
  for (GList* l = list; l; l = l->next) items.emplace_back(static_cast<SecretItem*>(l->data));
  g_list_free(list);
  return items;
}

// A fresh connection for every operation: a Secret Service that was started or
// restarted since the last one is found, and nothing outlives the command.
Result<glib::Object<SecretService>> connect() {
  glib::ErrorSlot err;
  SecretService* service =
      secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, nullptr, err.out());
  if (!service) return errors::unreachable(err.get());
  return glib::Object<SecretService>(service);
}

glib::HashTable attributes(const std::string& service, const std::string& user) {
  glib::HashTable table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(user.c_str()));
  return table;
}

// Every item with our attributes in any collection, locked ones included.
// Locked collections are asked to unlock, which shows the desktop's password
// prompt where there is one; where none can be shown the service dismisses the
// prompt and the items stay locked. A locked match is then an error: it must
// never read as "no token", nor be skipped by a delete.
Result<std::vector<glib::Object<SecretItem>>> find_unlocked(SecretService* service, const SecretSchema& schema,
                                                            GHashTable* attrs, bool load_secrets) {
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                    (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  glib::ErrorSlot err;
  GList* found = secret_service_search_sync(service, &schema, attrs, flags, nullptr, err.out());
  if (err) return errors::failure(err.get());
  auto items = take_items(found);
  for (const auto& item : items) {
    if (secret_item_get_locked(item.get())) return errors::failure(kLockedReason);
  }
  return items;
}

// Should copies exist (another tool stored one too), the newest is the member's latest token.
SecretItem* newest(const std::vector<glib::Object<SecretItem>>& items) {
  SecretItem* found = items.front().get();
  for (const auto& item : items) {
    if (secret_item_get_modified(item.get()) > secret_item_get_modified(found)) found = item.get();
  }
  return found;
}

}  // namespace

SecretCredentialStore::SecretCredentialStore()
    : service_(identity::kCredentialService),
      user_(identity::kCredentialUser),
      label_(std::string(identity::kProductName) + " sync token") {
  // Items are matched by their attributes alone, not by the schema name that
  // libsecret adds, so an item stored by another tool (secret-tool, a password
  // manager) under the same service and user is the same credential.
  schema_.name = service_.c_str();
  schema_.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  schema_.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema_.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  schema_.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
}

Result<std::optional<std::string>> SecretCredentialStore::read() {
  auto service = connect();
  if (!service) return std::move(service).take_error();
  const auto attrs = attributes(service_, user_);
  auto items = find_unlocked(service->get(), schema_, attrs.get(), true);
  if (!items) return std::move(items).take_error();
  if (items->empty()) return std::optional<std::string>{};

  SecretItem* item = newest(*items);
  SecretValuePtr value(secret_item_get_secret(item));
  if (!value) {
    glib::ErrorSlot err;
    if (!secret_item_load_secret_sync(item, nullptr, err.out())) return errors::failure(err.get());
    value.reset(secret_item_get_secret(item));
    if (!value) return errors::failure("the keyring gave no secret for the sync token's item");
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  return std::optional<std::string>(std::string(bytes, length));
}

Result<void> SecretCredentialStore::write(std::string_view secret) {
  auto service = connect();
  if (!service) return std::move(service).take_error();
  const auto attrs = attributes(service_, user_);
  SecretValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  auto items = find_unlocked(service->get(), schema_, attrs.get(), false);
  if (!items) return std::move(items).take_error();

  glib::ErrorSlot err;
  if (items->empty()) {
    if (!secret_service_store_sync(service->get(), &schema_, attrs.get(), SECRET_COLLECTION_DEFAULT, label_.c_str(),
                                   value.get(), nullptr, err.out())) {
      return errors::failure(err.get());
    }
    return {};
  }
  // Leave exactly one credential: the newest item takes the new secret in place,
  // and copies another tool made under the same names go, so no older token can
  // come back on a later read.
  SecretItem* keep = newest(*items);
  if (!secret_item_set_secret_sync(keep, value.get(), nullptr, err.out())) return errors::failure(err.get());
  for (const auto& item : *items) {
    if (item.get() == keep) continue;
    glib::ErrorSlot delete_err;
    if (!secret_item_delete_sync(item.get(), nullptr, delete_err.out())) return errors::failure(delete_err.get());
  }
  return {};
}

Result<void> SecretCredentialStore::remove() {
  auto service = connect();
  if (!service) return std::move(service).take_error();
  const auto attrs = attributes(service_, user_);
  auto items = find_unlocked(service->get(), schema_, attrs.get(), false);
  if (!items) return std::move(items).take_error();
  for (const auto& item : *items) {
    glib::ErrorSlot err;
    if (!secret_item_delete_sync(item.get(), nullptr, err.out())) return errors::failure(err.get());
  }
  return {};
}

}  // namespace tovrin
