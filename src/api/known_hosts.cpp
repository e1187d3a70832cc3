/*
 * Checks the SSH host key of a session through libssh2 against a known-hosts file in OpenSSH
 * format, recording it on first contact. A missing file is not read, so every host is then new; a
 * matching key passes; a differing key, or any recorded entry under the host's name, stops the
 * log-in with a message that gives the new key's type and SHA-256 fingerprint. A new host's key is
 * formatted as one OpenSSH line and appended to the file, whose folder is created if needed. Every
 * failure comes back as a RemoteError, from the session's last error or as a written refusal.
 */
#include "api/known_hosts.h"

#include <sys/stat.h>

#include <array>
#include <fstream>
#include <memory>

namespace kormal::api {
namespace {

struct KnownHostsFree {
  void operator()(LIBSSH2_KNOWNHOSTS* hosts) const { libssh2_knownhost_free(hosts); }
};
using KnownHosts = std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsFree>;

struct KeyType {
  int key_bits;
  const char* name;
};

// Gives the key type bits that both the check and the recording need, with a name for messages; an
// unrecognised type maps to LIBSSH2_KNOWNHOST_KEY_UNKNOWN.
KeyType key_type(int hostkey_type) {
  switch (hostkey_type) {
    case LIBSSH2_HOSTKEY_TYPE_RSA:
      return {LIBSSH2_KNOWNHOST_KEY_SSHRSA, "RSA"};
    case LIBSSH2_HOSTKEY_TYPE_DSS:
      return {LIBSSH2_KNOWNHOST_KEY_SSHDSS, "DSA"};
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256:
      return {LIBSSH2_KNOWNHOST_KEY_ECDSA_256, "ECDSA-256"};
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384:
      return {LIBSSH2_KNOWNHOST_KEY_ECDSA_384, "ECDSA-384"};
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521:
      return {LIBSSH2_KNOWNHOST_KEY_ECDSA_521, "ECDSA-521"};
    case LIBSSH2_HOSTKEY_TYPE_ED25519:
      return {LIBSSH2_KNOWNHOST_KEY_ED25519, "ED25519"};
    default:
      return {LIBSSH2_KNOWNHOST_KEY_UNKNOWN, "unknown"};
  }
}

// "SHA256:" and the unpadded base64 of the key's SHA-256 hash, as OpenSSH shows fingerprints.
std::string fingerprint(LIBSSH2_SESSION* handle) {
  const auto* hash = reinterpret_cast<const unsigned char*>(
      libssh2_hostkey_hash(handle, LIBSSH2_HOSTKEY_HASH_SHA256));
  if (!hash) return "(no fingerprint)";
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "SHA256:";
  // The 32 hash bytes form ten full groups of three, 40 characters, then i = 30 leaves two bytes,
  // which give 3 characters: 43 in all, with no '=' padding.
  for (int i = 0; i < 32; i += 3) {
    const unsigned value =
        (hash[i] << 16) | ((i + 1 < 32 ? hash[i + 1] : 0) << 8) | (i + 2 < 32 ? hash[i + 2] : 0);
    const int chars = i + 2 < 32 ? 4 : i + 1 < 32 ? 3 : 2;
    for (int k = 0; k < chars; ++k) out += kAlphabet[(value >> (18 - 6 * k)) & 0x3F];
  }
  return out;
}

// Whether the file records a key of any type under `name` (plain names only; hashed names cannot
// be compared without the key).
bool has_entry_for(LIBSSH2_KNOWNHOSTS* hosts, const std::string& name) {
  libssh2_knownhost* entry = nullptr;
  libssh2_knownhost* previous = nullptr;
  // libssh2_knownhost_get gives 0 while there is an entry, so the loop ends at the list's end or
  // on an error alike.
  while (libssh2_knownhost_get(hosts, &entry, previous) == 0) {
    if (entry->name && name == entry->name) return true;
    previous = entry;
  }
  return false;
}

RemoteError last_error(LIBSSH2_SESSION* handle) {
  char* message = nullptr;
  const int code = libssh2_session_last_error(handle, &message, nullptr, 0);
  return RemoteError::session(code, message ? message : "");
}

std::unexpected<RemoteError> refused(std::string text) {
  return std::unexpected(RemoteError::engine(std::move(text)));
}

}  // namespace

std::expected<void, RemoteError> check_host_key(LIBSSH2_SESSION* handle, std::string_view host,
                                                int port, const std::filesystem::path& file) {
  // Port 22 gives the plain host, any other port "[host]:2222" as OpenSSH writes it; this name is
  // what the messages, has_entry_for and the new entry use.
  const std::string name =
      port == 22 ? std::string(host) : "[" + std::string(host) + "]:" + std::to_string(port);
  const std::string where = file.string();
  KnownHosts hosts(libssh2_knownhost_init(handle));
  if (!hosts) return std::unexpected(last_error(handle));
  std::error_code exists_error;
  // A file that does not exist, or whose existence cannot be checked, is skipped, so the check
  // below finds nothing and the key gets recorded.
  if (std::filesystem::exists(file, exists_error) &&
      libssh2_knownhost_readfile(hosts.get(), where.c_str(), LIBSSH2_KNOWNHOST_FILE_OPENSSH) < 0)
    return refused("The known hosts file " + where +
                   " could not be read: " + last_error(handle).display());

  std::size_t length = 0;
  int hostkey_type = 0;
  const char* key = libssh2_session_hostkey(handle, &length, &hostkey_type);
  if (!key) return std::unexpected(last_error(handle));
  const auto type = key_type(hostkey_type);
  const int type_mask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW;
  const int found = libssh2_knownhost_checkp(hosts.get(), std::string(host).c_str(), port, key,
                                             length, type_mask | type.key_bits, nullptr);
  if (found == LIBSSH2_KNOWNHOST_CHECK_MATCH) return {};
  if (found == LIBSSH2_KNOWNHOST_CHECK_FAILURE)
    return refused("The host key of " + name + " could not be checked against " + where + ": " +
                   last_error(handle).display());
  // A name recorded only with a key of another type does not match the presented key yet counts as
  // a change here, so the log-in stops rather than taking the new key.
  if (found == LIBSSH2_KNOWNHOST_CHECK_MISMATCH || has_entry_for(hosts.get(), name))
    return refused("The host key of " + name + " has changed: the host now presents the " +
                   type.name + " key " + fingerprint(handle) +
                   ", which is not the key recorded in " + where +
                   ". The log-in was stopped before the password was sent. If the host's key was "
                   "changed on purpose, remove the line of " +
                   name + " from that file.");

  // First contact: record the key.
  libssh2_knownhost* entry = nullptr;
  if (libssh2_knownhost_addc(hosts.get(), name.c_str(), nullptr, key, length, nullptr, 0,
                             type_mask | type.key_bits, &entry) != 0)
    return std::unexpected(last_error(handle));
  // writeline fails when the line does not fit, and then nothing is appended.
  std::array<char, 16384> line{};
  std::size_t line_length = 0;
  if (libssh2_knownhost_writeline(hosts.get(), entry, line.data(), line.size(), &line_length,
                                  LIBSSH2_KNOWNHOST_FILE_OPENSSH) != 0)
    return std::unexpected(last_error(handle));
  std::error_code folder_error;
  // A folder that cannot be created shows only later, when the stream below fails to open.
  std::filesystem::create_directories(file.parent_path(), folder_error);
  ::chmod(file.parent_path().c_str(), 0700);
  // Opened for appending, so the file's existing lines stay as they were.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out.write(line.data(), static_cast<std::streamsize>(line_length));
  out.flush();
  // The stream state covers a failed open as well as a failed write or flush.
  if (!out) return refused("The host key of " + name + " could not be recorded in " + where);
  return {};
}

}  // namespace kormal::api
