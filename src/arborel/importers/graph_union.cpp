/*
 * Merges the family graph of one repository into another: matched persons are completed, kept ones
 * are added, and links, unions, events, documents and files follow. GraphUnion loads both sides at
 * construction, then run works in a fixed order, since identifiers_, filled by the matches and
 * add_kept, is what later steps use to translate the other graph's identifiers. New records gather
 * in a batch imported at the end, whereas completed persons and unions are updated directly before
 * it. Copied files are tracked so that a failure can remove those no written person names.
 */
#include "arborel/importers/graph_union.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "arborel/base/crash_point.hpp"
#include "arborel/base/errors.hpp"
#include "arborel/base/identifiers.hpp"
#include "arborel/base/text.hpp"
#include "arborel/domain/family_graph.hpp"
#include "arborel/storage/file_sync.hpp"

namespace arborel::importers {

// Adds counter by counter, so the reports of several merges can be summed; a counter added to the
// report needs its line here.
UnionReport& UnionReport::operator+=(const UnionReport& other) {
  added_persons += other.added_persons;
  completed_persons += other.completed_persons;
  added_links += other.added_links;
  added_unions += other.added_unions;
  skipped_links += other.skipped_links;
  return *this;
}

namespace graph_union_detail {

namespace {

// A name of only "?" and spaces stands for no name at all.
bool name_missing(const std::string& name) { return name.find_first_not_of("? ") == std::string::npos; }

// Only absent or empty text is missing; a text of spaces counts as present and is not replaced.
bool text_missing(const std::optional<std::string>& text) { return !text || text->empty(); }

// An absent text and a blank one give the same key, so an event without a place equals one whose
// place is only spaces.
std::string key_text(const std::optional<std::string>& text) {
  return text ? simple_lower_case(trim(*text)) : std::string();
}

// The suffix of a stored name: from its last dot, unless that dot is its
// first or its last character.
std::string suffix_of(const std::string& name) {
  // "photo.old.jpg" gives ".jpg"; ".jpg" and "photo." give no suffix.
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
  return name.substr(dot);
}

}  // namespace

// Works field by field with the tree's value first, so the result can join the tree's date with
// the other side's place. A date already there stays even if the other one is more precise.
domain::LifeEvent complete_event(const domain::LifeEvent& mine, const domain::LifeEvent& theirs) {
  return domain::LifeEvent({.date = mine.date() ? mine.date() : theirs.date(),
                            .place = text_missing(mine.place()) ? theirs.place() : mine.place(),
                            .source = text_missing(mine.source()) ? theirs.source() : mine.source()});
}

// The tree's person wins wherever it says something; gaps are filled from the other. Identifier,
// photo, situations, provenance and kept GEDCOM text stay the tree's own. The photo is left to
// complete_matched, because taking it over means copying a file.
domain::Person complete_person(const domain::Person& mine, const domain::Person& theirs) {
  std::vector<std::string> professions = mine.professions();
  for (const auto& profession : theirs.professions()) {
    // Professions are compared exactly, so a different case counts as another profession. New ones
    // go after the tree's, in their own order.
    if (std::find(mine.professions().begin(), mine.professions().end(), profession) == mine.professions().end()) {
      professions.push_back(profession);
    }
  }
  std::vector<domain::SituationValue> situations(mine.situations().begin(), mine.situations().end());
  return domain::Person({
      .first_name = name_missing(mine.first_name()) ? theirs.first_name() : mine.first_name(),
      .last_name = name_missing(mine.last_name()) ? theirs.last_name() : mine.last_name(),
      .identifier = mine.identifier(),
      .gender = mine.gender() == domain::Gender::UNKNOWN ? theirs.gender() : mine.gender(),
      .vital_status = mine.vital_status() == domain::VitalStatus::UNKNOWN ? theirs.vital_status() : mine.vital_status(),
      .birth = complete_event(mine.birth(), theirs.birth()),
      .death = complete_event(mine.death(), theirs.death()),
      .professions = std::move(professions),
      .photo_file_name = mine.photo_file_name(),
      .situations = std::move(situations),
      .birth_from_age = mine.birth_from_age(),
      .provenance = mine.provenance(),
      .source = text_missing(mine.source()) ? theirs.source() : mine.source(),
      .gedcom_extra = mine.gedcom_extra(),
  });
}

// Two events are the same when kind, title, date and place agree. Description and source are not
// in the key, so a differing note does not bring the event in twice.
EventKey event_key(const domain::PersonEvent& event) {
  return {std::string(event.kind().text()), key_text(event.title()), event.date(), key_text(event.place())};
}

// The file name is not part of the key, since a copied file is stored under a name of the target's
// own.
DocumentKey document_key(const domain::Document& document) {
  return {simple_lower_case(trim(document.title())), document.media_type(), document.source_url()};
}

std::optional<std::string> copy_file(const std::optional<std::string>& file_name, const storage::FileStore* source,
                                     const storage::FileStore& target, std::uintmax_t maximum_bytes,
                                     storage::FileJournal* journal) {
  // Without a name or a source store there is nothing to copy, and the caller gets the same answer
  // as for an unreadable file.
  if (!file_name || file_name->empty() || source == nullptr) return std::nullopt;
  try {
    // The name comes from another database: path_of refuses anything but a
    // bare name of a regular file of that store (no link is followed).
    auto path = source->path_of(*file_name);
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return std::nullopt;
    // A disk without room (StorageFull) is no file left out: it ends the
    // union, whose copied files then go.
    return target.save(storage::source_of(stream), suffix_of(*file_name), maximum_bytes, journal);
  } catch (const FileMissing&) {
  } catch (const std::filesystem::filesystem_error&) {
  } catch (const std::ios_base::failure&) {
  } catch (const std::system_error&) {
  } catch (const DomainError&) {
  }
  return std::nullopt;
}

}  // namespace graph_union_detail

namespace {

using namespace graph_union_detail;
using domain::Document;
using domain::ParentLink;
using domain::Person;
using domain::PersonEvent;
using domain::Union;

using PersonMap = std::unordered_map<std::string, Person>;
template <typename Record>
using RecordsByPerson = InsertionOrderedMap<std::vector<Record>>;

template <typename Record>
const std::vector<Record>& records_of(const RecordsByPerson<Record>& map, const std::string& identifier) {
  // Gives callers a reference that stays valid when the person has no records.
  static const std::vector<Record> none;
  const auto* found = map.find(identifier);
  return found ? *found : none;
}

PersonMap by_identifier(std::vector<Person> persons) {
  PersonMap map;
  map.reserve(persons.size());
  for (auto& person : persons) {
    // The key is copied out first, so it does not depend on a person that is being moved. If two
    // persons had one identifier, the first would stay.
    std::string identifier = person.identifier();
    map.emplace(std::move(identifier), std::move(person));
  }
  return map;
}

PersonEvent event_for(const PersonEvent& event, const std::string& person_identifier) {
  auto fields = event.fields();
  fields.person_identifier = person_identifier;
  // A fresh identifier is needed because the other database's own might already be in use in the
  // tree. The remaining fields come along unchanged.
  fields.identifier = generate_identifier();
  return PersonEvent(std::move(fields));
}

// `file_name` is the name of the copy in the target store; the document's own name means nothing
// there.
Document document_for(const Document& document, const std::string& person_identifier, std::string file_name) {
  return Document({.identifier = generate_identifier(),
                   .person_identifier = person_identifier,
                   .title = document.title(),
                   .file_name = std::move(file_name),
                   .media_type = document.media_type(),
                   .description = document.description(),
                   .source_url = document.source_url(),
                   .provenance = document.provenance()});
}

// Neighbouring parameters share a type (three strings, two events), so a swapped pair of arguments
// still compiles: identifier, first, second, then start, end.
Union union_with(std::string identifier, std::string first, std::string second, domain::LifeEvent start,
                 domain::LifeEvent end, std::optional<domain::UnionEndReason> end_reason, domain::UnionKind kind,
                 domain::Provenance provenance, domain::GedcomExtra gedcom_extra) {
  return Union({.first_partner_identifier = std::move(first),
                .second_partner_identifier = std::move(second),
                .identifier = std::move(identifier),
                .kind = kind,
                .start = std::move(start),
                .end = std::move(end),
                .end_reason = std::move(end_reason),
                .provenance = provenance,
                .gedcom_extra = std::move(gedcom_extra)});
}

// Offers `bring` each record of `theirs` whose key is not among the keys
// known before this call (the tree person's, and those that earlier pairs
// brought to that person), and adds the key of each record it takes, so that
// a later pair does not bring it again. Two records of `theirs` with one key
// are both offered. True when `bring` took one.
template <typename Record, typename Key, typename KeyOf, typename Bring>
bool bring_unknown(const std::vector<Record>& theirs, std::vector<Key>& keys, KeyOf key_of, Bring bring) {
  // Kept as a count because push_back may move the vector and invalidate iterators. With 2 known
  // keys and two records of key C, both are taken and the list grows to 4; the next pair starts
  // with 4 known and skips C.
  auto known = static_cast<std::ptrdiff_t>(keys.size());
  bool brought = false;
  for (const auto& record : theirs) {
    auto key = key_of(record);
    if (std::find(keys.begin(), keys.begin() + known, key) != keys.begin() + known) continue;
    // A refused record leaves no key behind, so a later pair may still bring one with the same
    // key.
    if (!bring(record)) continue;
    keys.push_back(std::move(key));
    brought = true;
  }
  return brought;
}

// Everything one call works on; dropped when it returns.
class GraphUnion {
 public:
  GraphUnion(storage::FamilyRepository& target, const storage::FileStore& target_files,
             storage::FamilyRepository& source, const storage::FileStore* source_files, storage::FileJournal& journal)
      : target_(target), target_files_(target_files), source_files_(source_files), journal_(journal) {
    // Both sides are read here, once, and the source repository is not used after construction;
    // later steps work on these copies.
    theirs_ = by_identifier(source.all_persons());
    mine_ = by_identifier(target.all_persons());
    their_graph_ = source.load_graph();
    working_ = target.load_graph();
    their_events_ = source.events_by_person();
    their_documents_ = source.documents_by_person();
    my_events_ = target.events_by_person();
    my_documents_ = target.documents_by_person();
  }

  UnionReport run(const InsertionOrderedMap<std::string>& matches, const std::unordered_set<std::string>& kept) {
    try {
      for (const auto& [foreign, local] : matches) {
        // A match naming a person missing on either side is dropped without being counted.
        if (theirs_.contains(foreign) && mine_.contains(local)) pairs_.emplace_back(foreign, local);
      }
      // Has to come before add_kept, which skips the persons that already have a counterpart.
      for (const auto& [foreign, local] : pairs_) identifiers_.insert_or_assign(foreign, local);
      // Fills identifiers_ for the added persons; bring_links and bring_unions would drop their
      // relations if they ran first.
      add_kept(kept);
      complete_matched();
      bring_links();
      bring_unions();
      // The copied files reach the disk before the import of the batch that names them.
      storage::sync_stored_files(target_files_, copied_files_);
      target_.import_records(batch_);
      return report_;
    } catch (...) {
      // Files copied for records that never reached the tree would stay
      // unreferenced: remove them before the error passes on.
      for (const auto& name : copied_files_) {
        // A photo named by a person already updated has to stay, or that person would point to a
        // missing file.
        if (written_files_.contains(name)) continue;
        try {
          // A file that cannot be deleted must not hide the original error, which is rethrown
          // below.
          target_files_.delete_file(name);
        } catch (const std::filesystem::filesystem_error&) {
        }
      }
      throw;
    }
  }

 private:
  std::optional<std::string> copy(const std::optional<std::string>& name) {
    auto copied = copy_file(name, source_files_, target_files_, MAXIMUM_COPIED_BYTES, &journal_);
    if (copied) {
      // Noted at once, so the cleanup in run finds the file whatever fails next.
      copied_files_.push_back(*copied);
      if (copied_files_.size() == 1) crash_point("union.first_file_copied");
    }
    return copied;
  }

  void add_kept(const std::unordered_set<std::string>& kept) {
    std::vector<std::string> candidates;
    for (const auto& identifier : kept) {
      if (!identifiers_.contains(identifier)) candidates.push_back(identifier);
    }
    // An unordered_set has no dependable order; sorting makes the same input give the same order
    // of records.
    std::sort(candidates.begin(), candidates.end());
    for (const auto& identifier : candidates) {
      auto found = theirs_.find(identifier);
      if (found == theirs_.end()) continue;
      // A person keeps its identifier when it is free in the tree: "p7" stays "p7", and if the
      // tree has its own "p7" the newcomer gets a generated one, recorded in identifiers_ for the
      // links.
      std::string landed = mine_.contains(identifier) ? generate_identifier() : identifier;
      identifiers_.insert_or_assign(identifier, landed);
      Person person = found->second;
      person.set_identifier(landed);
      // Replaces the other store's file name with that of the copy, or with none when the copy
      // failed; the person is added either way.
      person.set_photo_file_name(copy(found->second.photo_file_name()));
      // The birth itself stays; just the mark of its origin in an age is not carried over.
      person.set_birth_from_age(std::nullopt);
      batch_.persons.push_back(std::move(person));
      for (const auto& event : records_of(their_events_, identifier)) batch_.events.push_back(event_for(event, landed));
      for (const auto& document : records_of(their_documents_, identifier)) {
        // A document without its file is left out, unlike a person without its photo.
        if (auto name = copy(document.file_name())) batch_.documents.push_back(document_for(document, landed, *name));
      }
    }
    report_.added_persons = static_cast<std::int64_t>(batch_.persons.size());
  }

  // Several pairs may name one tree person: each completes the working copy
  // left by the ones before, and the person is written once, at the end.
  void complete_matched() {
    std::unordered_map<std::string, Person> working;
    std::unordered_map<std::string, std::vector<EventKey>> event_keys;
    std::unordered_map<std::string, std::vector<DocumentKey>> document_keys;
    std::vector<std::string> changed;  // in the order of their first change
    std::unordered_set<std::string> changed_set;
    std::vector<PersonEvent> extra_events;
    std::vector<Document> extra_documents;
    for (const auto& [foreign, local] : pairs_) {
      const Person& theirs = theirs_.at(foreign);
      // Later pairs on the same tree person get the copy already completed, and `fresh` makes the
      // keys of its records load once. References into an unordered_map survive later insertions,
      // so `current` holds.
      auto [slot, fresh] = working.try_emplace(local, mine_.at(local));
      Person& current = slot->second;
      if (fresh) {
        for (const auto& event : records_of(my_events_, local)) event_keys[local].push_back(event_key(event));
        for (const auto& document : records_of(my_documents_, local)) {
          document_keys[local].push_back(document_key(document));
        }
      }
      Person completed = complete_person(current, theirs);
      // Looks at the working copy, so once one pair has brought a photo, later pairs neither
      // replace it nor copy another file.
      if (text_missing(current.photo_file_name()) && !text_missing(theirs.photo_file_name())) {
        completed.set_photo_file_name(copy(theirs.photo_file_name()));
      }
      bool events_brought =
          bring_unknown(records_of(their_events_, foreign), event_keys[local], event_key, [&](const auto& event) {
            extra_events.push_back(event_for(event, local));
            return true;
          });
      bool documents_brought = bring_unknown(records_of(their_documents_, foreign), document_keys[local], document_key,
                                             [&](const auto& document) {
                                               // A document whose file cannot be copied reports
                                               // false, so its key stays unknown and another pair
                                               // may still bring that document.
                                               auto name = copy(document.file_name());
                                               if (name)
                                                 extra_documents.push_back(document_for(document, local, *name));
                                               return name.has_value();
                                             });
      bool person_changed = !(completed == current);
      bool extras = events_brought || documents_brought;
      if (!person_changed && !extras) continue;
      // Counts pairs that brought something, so two pairs on one tree person can count twice.
      ++report_.completed_persons;
      if (person_changed) {
        // New events or documents alone do not rewrite the person; the set keeps a person changed
        // by two pairs from being listed twice.
        if (changed_set.insert(local).second) changed.push_back(local);
        current = std::move(completed);
      }
    }
    for (const auto& local : changed) {
      Person& person = working.at(local);
      target_.update_person(person);
      // Marked after the update succeeds: if it throws, the photo is still unclaimed and run
      // deletes it.
      if (person.photo_file_name()) written_files_.insert(*person.photo_file_name());
    }
    for (auto& event : extra_events) batch_.events.push_back(std::move(event));
    for (auto& document : extra_documents) batch_.documents.push_back(std::move(document));
  }

  void bring_links() {
    // Pointers into their_graph_, which does not change while they are in use.
    std::vector<const ParentLink*> links;
    for (const auto* table : {&their_graph_.parent_links, &their_graph_.care_links}) {
      for (const auto& [child, child_links] : *table) {
        (void)child;
        for (const auto& link : child_links) links.push_back(&link);
      }
    }
    // Whether a link is accepted can depend on those added before it, so they are taken by child
    // and then parent, whatever order the tables have.
    std::sort(links.begin(), links.end(), [](const ParentLink* left, const ParentLink* right) {
      return std::tie(left->child_identifier(), left->parent_identifier()) <
             std::tie(right->child_identifier(), right->parent_identifier());
    });
    for (const auto* link : links) {
      const auto* parent = identifiers_.find(link->parent_identifier());
      const auto* child = identifiers_.find(link->child_identifier());
      // Two persons of the other graph may be matched to one tree person, which would make that
      // person its own parent. These links, and those with an end that was not brought, are not
      // counted as skipped.
      if (!parent || !child || *parent == *child) continue;
      ParentLink landed(*parent, *child, link->kind(), link->provenance());
      try {
        working_.check_new_parent_link(landed);
      } catch (const DomainError& refusal) {
        // A link the tree already has is no loss, so it is not counted. It is recognised by this
        // wording in the error message, which must stay in step with the check that throws it.
        if (std::string_view(refusal.what()).find("existe déjà") == std::string_view::npos) ++report_.skipped_links;
        continue;
      }
      // Added to the working graph at once, so that the next checks also see links accepted in
      // this run.
      working_.add_link(landed);
      batch_.parent_links.push_back(std::move(landed));
    }
    report_.added_links = static_cast<std::int64_t>(batch_.parent_links.size());
  }

  // Two unions of the other graph on one tree union complete one working
  // copy, written once.
  void bring_unions() {
    std::unordered_set<std::string> handled;
    InsertionOrderedMap<Union> completed;
    for (const auto& [partner, unions] : their_graph_.unions) {
      (void)partner;
      for (const auto& theirs : unions) {
        // The graph lists unions by partner, and one union can turn up under both; its identifier
        // lets it through once.
        if (handled.contains(theirs.identifier())) continue;
        const auto* first = identifiers_.find(theirs.first_partner_identifier());
        const auto* second = identifiers_.find(theirs.second_partner_identifier());
        if (!first || !second || *first == *second) continue;
        handled.insert(theirs.identifier());
        std::optional<Union> existing;
        for (const auto& candidate : working_.unions_of(*first)) {
          // Compares the partners whichever way round the tree's union names them.
          if (candidate.other_partner(*first) == *second) {
            existing = candidate;
            break;
          }
        }
        if (!existing) {
          // Not added to working_, so a second union of the same couple in the other graph is also
          // brought as new.
          batch_.unions.push_back(union_with(generate_identifier(), *first, *second, theirs.start(), theirs.end(),
                                             theirs.end_reason(), theirs.kind(), theirs.provenance(),
                                             theirs.gedcom_extra()));
          continue;
        }
        // Starts from the copy completed earlier if there is one, so that what the previous union
        // filled in is not lost.
        const Union& base =
            completed.contains(existing->identifier()) ? completed.at(existing->identifier()) : *existing;
        Union merged =
            union_with(base.identifier(), base.first_partner_identifier(), base.second_partner_identifier(),
                       complete_event(base.start(), theirs.start()), complete_event(base.end(), theirs.end()),
                       base.end_reason() ? base.end_reason() : theirs.end_reason(), base.kind(), base.provenance(),
                       base.gedcom_extra());
        // Compared with the union as it is in the tree: only the start, end and end reason can
        // differ, and a merge that fills nothing causes no write.
        if (merged.start() != existing->start() || merged.end() != existing->end() ||
            merged.end_reason() != existing->end_reason()) {
          completed.insert_or_assign(existing->identifier(), std::move(merged));
        }
      }
    }
    for (const auto& [identifier, union_] : completed) {
      (void)identifier;
      target_.update_union(union_);
    }
    report_.added_unions = static_cast<std::int64_t>(batch_.unions.size());
  }

  storage::FamilyRepository& target_;
  // The store that receives copies. source_files_ may be null, and then no photos or documents are
  // brought.
  const storage::FileStore& target_files_;
  const storage::FileStore* source_files_;
  storage::FileJournal& journal_;
  PersonMap theirs_;
  PersonMap mine_;
  domain::FamilyGraph their_graph_;
  // The tree's graph as it stood at loading, plus the parent links accepted so far.
  domain::FamilyGraph working_;
  RecordsByPerson<PersonEvent> their_events_;
  RecordsByPerson<Document> their_documents_;
  RecordsByPerson<PersonEvent> my_events_;
  RecordsByPerson<Document> my_documents_;
  std::vector<std::pair<std::string, std::string>> pairs_;
  // From an identifier of the other graph to the one its person has in the tree; a person absent
  // from it takes part in no link or union.
  InsertionOrderedMap<std::string> identifiers_;
  // New records waiting for the single import at the end of run.
  storage::ImportedRecords batch_;
  // Every file copied into the tree's store, and those that a person
  // written before the final batch names.
  std::vector<std::string> copied_files_;
  std::unordered_set<std::string> written_files_;
  UnionReport report_;
};

}  // namespace

UnionReport merge_graph(storage::FamilyRepository& target, const storage::FileStore& target_files,
                        storage::FamilyRepository& source, const storage::FileStore* source_files,
                        const InsertionOrderedMap<std::string>& matches, const std::unordered_set<std::string>& kept,
                        storage::FileJournal* journal) {
  // With a journal of the caller's, the files are recorded there and the caller looks after it.
  // Otherwise write_with_journal supplies one for this call, along with a way to ask which file
  // names the tree uses.
  if (journal) return GraphUnion(target, target_files, source, source_files, *journal).run(matches, kept);
  UnionReport report;
  storage::write_with_journal(
      target_files, [&](const auto& names) { return target.file_names_in_use(names); },
      [&](storage::FileJournal& own) {
        // The callback's result is not used for the report, so it is handed out through the
        // captured variable.
        report = GraphUnion(target, target_files, source, source_files, own).run(matches, kept);
      });
  return report;
}

}  // namespace arborel::importers
