// The store's own errors. Everything else that goes wrong in it is SQLite's
// and reaches the caller as SQLite::Exception: the store never catches it.
#pragma once

#include <stdexcept>

namespace storage {

// Refused user input; what() is the Czech message to show.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A missing game, player or seat.
class NotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file holds something this build cannot read: a newer schema stamp, or a
// stored time that is not in the stored form.
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The temporary folder cannot take a copy of the database; what() says in
// Czech which folder and what is wrong with it.
class TemporaryFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace storage
