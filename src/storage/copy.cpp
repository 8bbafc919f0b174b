/*
 * Makes the downloadable copy of the database. copy_database writes it with VACUUM INTO.
 * copy_bytes makes that copy inside a private temporary folder, reads it back into memory and lets
 * the folder go. Failures on the copy's side, whether from SQLite or the file system, become one
 * TemporaryFolderError with a Czech message. Failures reading the database itself pass through
 * unchanged.
 */
#include "storage/copy.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "resources.h"
#include "storage/environment.h"
#include "storage/errors.h"
#include "storage/write.h"
#include "text.h"

namespace storage {

namespace {

constexpr std::string_view COPY_FOLDER = "velmo-export";  // "velmo-export-{process id}-{letters}"

// Whether VACUUM INTO failed on the copy's side (its file could not be made
// or written) rather than on reading the database.
bool _copy_trouble(const SQLite::Exception& e) {
  // Masking with 0xff keeps the primary result code, so an extended code compares equal to its
  // family.
  const int code = e.getErrorCode() & 0xff;
  const int extended = e.getExtendedErrorCode();
  // Any I/O error counts as the copy's except a read or short read, which come from the database
  // being copied.
  if (code == SQLITE_IOERR) return extended != SQLITE_IOERR_READ && extended != SQLITE_IOERR_SHORT_READ;
  return code == SQLITE_FULL || code == SQLITE_CANTOPEN || code == SQLITE_PERM || code == SQLITE_READONLY;
}

std::error_code _as_system_error(const SQLite::Exception& e) {
  switch (e.getErrorCode() & 0xff) {
    case SQLITE_FULL: return std::make_error_code(std::errc::no_space_on_device);
    case SQLITE_READONLY: return std::make_error_code(std::errc::read_only_file_system);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return std::make_error_code(std::errc::permission_denied);
    default: return std::make_error_code(std::errc::io_error);
  }
}

// The temporary folder as the system gives it, or as the variable names one
// that cannot be used; empty when neither says.
std::filesystem::path _temporary_folder() {
  std::error_code unusable;
  // The non-throwing overload. When the system gives no usable folder, the named variable's value
  // is used even though it failed, and it may be empty.
  auto folder = std::filesystem::temp_directory_path(unusable);
  if (!unusable) return folder;
  const std::string named = environment_variable(std::string(resources::TEMPORARY_VARIABLE).c_str());
  return text::to_path(named);
}

[[noreturn]] void _temporary_trouble(const std::error_code& code) {
  const auto where = _temporary_folder();
  throw TemporaryFolderError("Kopii databáze ke stažení nelze připravit v dočasné složce" +
                             (where.empty() ? std::string() : " " + text::from_path(where)) + ": " +
                             resources::folder_trouble(code) + ". Databáze sama je v pořádku. Nastav " +
                             std::string(resources::TEMPORARY_VARIABLE) +
                             " na složku, ve které je místo a do které lze zapisovat, nebo v ní uvolni místo.");
}

}  // namespace

void copy_database(SQLite::Database& db, const std::filesystem::path& to) {
  if (in_transaction(db)) db.exec("COMMIT");
  SQLite::Statement vacuum(db, "VACUUM INTO ?");
  vacuum.bind(1, text::from_path(to));
  vacuum.exec();
}

std::string copy_bytes(SQLite::Database& db) {
  try {
    resources::PrivateFolder folder(COPY_FOLDER);
    const auto copy = folder.file("velmo.db");
    copy_database(db, copy);
    auto bytes = text::read_file(copy);
    // A copy that cannot be read back becomes a system_error, so it is reported like any other
    // folder trouble.
    if (!bytes) throw std::system_error(std::make_error_code(std::errc::io_error));
    return std::move(*bytes);
  } catch (const SQLite::Exception& e) {
    // Errors not on the copy's side, such as a corrupt database, reach the caller as they are.
    if (!_copy_trouble(e)) throw;
    // The system's own error says most, where SQLite kept one.
    const int system = sqlite3_system_errno(db.getHandle());
    // When errno is 0, SQLite's own code is mapped instead, e.g. SQLITE_FULL gives
    // no_space_on_device.
    _temporary_trouble(system != 0 ? std::error_code(system, std::generic_category()) : _as_system_error(e));
  } catch (const std::system_error& e) {
    _temporary_trouble(e.code());
  }
}

void remove_leftover_copies() { resources::remove_leftovers(COPY_FOLDER); }

}  // namespace storage
