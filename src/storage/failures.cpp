/*
 * Turns a failure of the store into Czech advice that names DB_PATH, or into the answer whether
 * the work may be retried on a fresh connection; both decide by the exception's dynamic type and
 * its SQLite codes alone.
 */
#include "storage/failures.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "storage/errors.h"
#include "storage/location.h"

namespace storage {

std::optional<std::string> advice(const std::exception& failure) {
  if (dynamic_cast<const DataError*>(&failure) || dynamic_cast<const TemporaryFolderError*>(&failure))
    return failure.what();
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&failure);
  if (sqlite == nullptr) return std::nullopt;
  // Masking with 0xff keeps the primary code, so SQLITE_READONLY_DBMOVED counts as SQLITE_READONLY
  // here and gets the write advice, while SQLITE_IOERR_SHMSIZE becomes plain SQLITE_IOERR, which
  // no branch takes, hence its own test.
  const int code = sqlite->getErrorCode() & 0xff;
  // Growing the shared-memory file beside the log fails this way when the disk is full.
  const bool no_room =
      sqlite->getErrorCode() == SQLITE_IOERR_SHMSIZE || sqlite->getExtendedErrorCode() == SQLITE_IOERR_SHMSIZE;
  if (code == SQLITE_FULL || no_room)
    return "Na disku s databází " + DB_PATH + " došlo místo. Uvolni na něm místo a zkus to znovu.";
  if (code == SQLITE_READONLY || code == SQLITE_PERM)
    return "Do databáze " + DB_PATH + " nelze zapisovat. Zkontroluj, že soubor i složka, ve které leží, "
           "jsou zapisovatelné a že disk není připojený jen pro čtení.";
  // A read-only disk shows this way too, when the log beside the file cannot be made.
  if (code == SQLITE_CANTOPEN)
    return "Databázi " + DB_PATH + " se nepodařilo otevřít. Zkontroluj, že složka, ve které leží, existuje "
           "a dá se do ní zapisovat a že disk není připojený jen pro čtení.";
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
    return "Soubor databáze " + DB_PATH + " je poškozený a nedá se přečíst. Zastav velmo a nahraď ho kopií "
           "staženou dříve odkazem „Stáhnout databázi“ v síni slávy.";
  // Other codes, busy or a plain I/O error among them, get no advice.
  return std::nullopt;
}

bool file_replaced(const std::exception& failure) {
  const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&failure);
  // Both codes are compared because, depending on whether the connection reports extended codes,
  // either one may carry it.
  return sqlite != nullptr &&
         (sqlite->getExtendedErrorCode() == SQLITE_READONLY_DBMOVED || sqlite->getErrorCode() == SQLITE_READONLY_DBMOVED);
}

}  // namespace storage
