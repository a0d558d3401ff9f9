// The stores of one profile, wired over its database.
#include "arborel/storage/repository.hpp"

#include "arborel/storage/live_state.hpp"

namespace arborel::storage {

FamilyRepository::FamilyRepository(Connection connection)
    : database_(std::move(connection)),
      live_(database_),
      persons_(database_, live_),
      search_(database_, live_, persons_),
      graph_(database_, live_),
      links_(database_, persons_, graph_),
      unions_(database_, persons_),
      events_(database_, live_, persons_),
      documents_(database_, persons_),
      settings_(database_),
      review_(database_),
      imports_(database_),
      pieces_(database_, persons_),
      deletion_(database_, documents_) {}

// Out of line: the live state's type is complete here.
FamilyRepository::~FamilyRepository() = default;

}  // namespace arborel::storage
