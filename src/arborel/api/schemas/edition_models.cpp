/*
 * Declares the bodies and answers of the graph editor, under a module name of their own. Requests
 * are built around GraphSource: MatchInput asks for a comparison with that graph, and
 * EditionUnionInput says which pairs to merge and which persons to keep. ApplyInput combines such
 * unions with the removals inherited from RemovalInput, and ApplyResult reports on both. Limits
 * and patterns are placed on the request models alone; the answers carry none.
 */
#include "arborel/api/schemas/edition_models.hpp"

#include "arborel/api/schemas/date_models.hpp"
#include "arborel/storage/profile_manager.hpp"

namespace arborel::api::schemas {

namespace {

// Both strings are built at run time during static initialisation. A `describe` of this file must
// therefore not be called from the static initialiser of another file, since the order between
// files is not fixed.
const std::string IDENTIFIER(IDENTIFIER_REGEX);
const std::string EDITION_MODULE = "arborel.api.edition";

}  // namespace

void GraphSource::describe(web::ModelBuilder<GraphSource>& model) {
  model.name("GraphSource")
      .module(EDITION_MODULE)
      .description("The other graph of a union or an intersection: another tree, or a file loaded on the fly.");
  // Neither field is required, so a source with both, one or none of them passes this declaration.
  // The code that uses the source has to decide between them.
  model.field("profile", &GraphSource::profile).pattern(IDENTIFIER);
  model.field("token", &GraphSource::token).pattern(IDENTIFIER);
}

void MatchInput::describe(web::ModelBuilder<MatchInput>& model) {
  model.name("MatchInput")
      .module(EDITION_MODULE)
      .description("Ask which persons of the tree are also in another graph.");
  model.field("source", &MatchInput::source).required();
  // `max_length` limits the number of entries in the list, while `item_pattern` is applied to each
  // entry.
  model.field("present", &MatchInput::present).max_length(MAXIMUM_PERSONS).item_pattern(IDENTIFIER);
}

void EditionUnionInput::describe(web::ModelBuilder<EditionUnionInput>& model) {
  // The published name differs from the C++ name. Another model may also be called UnionInput, and
  // the module set below tells the two apart.
  model.name("UnionInput")
      .module(EDITION_MODULE)
      .description("A union made in the editor: the other graph, the pairs merged and the persons added.");
  model.field("source", &EditionUnionInput::source).required();
  // Three levels are checked: the number of pairs, the size of each pair and the form of each
  // identifier. Equal minimum and maximum lengths mean exactly two, so a list of one or three
  // identifiers is refused.
  model.field("matches", &EditionUnionInput::matches)
      .max_length(MAXIMUM_PERSONS)
      .item_min_length(2)
      .item_max_length(2)
      .inner_item_pattern(IDENTIFIER);
  model.field("kept", &EditionUnionInput::kept).max_length(MAXIMUM_PERSONS).item_pattern(IDENTIFIER);
}

void RemovalInput::describe(web::ModelBuilder<RemovalInput>& model) {
  model.name("RemovalInput").module(EDITION_MODULE).description("Persons removed in the editor.");
  model.field("removed", &RemovalInput::removed).max_length(MAXIMUM_PERSONS).item_pattern(IDENTIFIER);
}

void ApplyInput::describe(web::ModelBuilder<ApplyInput>& model) {
  model.name("ApplyInput").module(EDITION_MODULE).description("Result of an edition session and where to write it.");
  // Brings in `removed` with its limit and pattern, and writes it before the fields below.
  model.base<RemovalInput>();
  model.field("target", &ApplyInput::target).required();
  // An empty name is refused, but one made of spaces passes, as models do not trim. Nothing here
  // ties the name to the target: a request for a new tree without a name is accepted at this
  // stage.
  model.field("name", &ApplyInput::name).min_length(1).max_length(storage::MAXIMUM_NAME_LENGTH);
  // This bounds the number of unions; each one keeps its own limits on `matches` and `kept`.
  model.field("unions", &ApplyInput::unions).max_length(MAXIMUM_EDITION_UNIONS);
}

void StagedSource::describe(web::ModelBuilder<StagedSource>& model) {
  model.name("StagedSource").module(EDITION_MODULE).description("A file loaded for the editor.");
  model.field("token", &StagedSource::token).required();
  model.field("name", &StagedSource::name).required();
  // The number is declared without a bound, as the server computes it.
  model.field("person_count", &StagedSource::person_count).required();
}

void MatchSchema::describe(web::ModelBuilder<MatchSchema>& model) {
  model.name("MatchSchema").module(EDITION_MODULE).description("Two persons recognised as possibly the same.");
  model.field("local", &MatchSchema::local).required();
  model.field("foreign", &MatchSchema::foreign).required();
  model.field("score", &MatchSchema::score).required();
  model.field("sure", &MatchSchema::sure).required();
  model.field("reasons", &MatchSchema::reasons).required();
}

void MatchResponse::describe(web::ModelBuilder<MatchResponse>& model) {
  model.name("MatchResponse")
      .module(EDITION_MODULE)
      .description("The other graph and the persons it shares with the tree.");
  model.field("name", &MatchResponse::name).required();
  // GraphResponse brings its own declaration, so a change to the graph model also changes this
  // answer.
  model.field("graph", &MatchResponse::graph).required();
  model.field("matches", &MatchResponse::matches).required();
}

void RemovalSummarySchema::describe(web::ModelBuilder<RemovalSummarySchema>& model) {
  model.name("RemovalSummarySchema")
      .module(EDITION_MODULE)
      .description("What the deletion removes with the persons (the warnings shown before overwriting).");
  model.field("persons", &RemovalSummarySchema::persons).required();
  model.field("handmade_persons", &RemovalSummarySchema::handmade_persons).required();
  model.field("photos", &RemovalSummarySchema::photos).required();
  model.field("parent_links", &RemovalSummarySchema::parent_links).required();
  model.field("unions", &RemovalSummarySchema::unions).required();
  model.field("events", &RemovalSummarySchema::events).required();
  model.field("documents", &RemovalSummarySchema::documents).required();
  // The one flag among counts: it tells whether the root is among the removed persons, which the
  // numbers above cannot show.
  model.field("root_removed", &RemovalSummarySchema::root_removed).required();
}

void UnionReportSchema::describe(web::ModelBuilder<UnionReportSchema>& model) {
  model.name("UnionReportSchema").module(EDITION_MODULE).description("What the unions added to the tree.");
  // These counts are not marked required, unlike those of RemovalSummarySchema. They are still
  // written, as 0 when no union was made.
  model.field("added_persons", &UnionReportSchema::added_persons);
  model.field("completed_persons", &UnionReportSchema::completed_persons);
  model.field("added_links", &UnionReportSchema::added_links);
  model.field("added_unions", &UnionReportSchema::added_unions);
  model.field("skipped_links", &UnionReportSchema::skipped_links);
}

void ApplyResult::describe(web::ModelBuilder<ApplyResult>& model) {
  model.name("ApplyResult")
      .module(EDITION_MODULE)
      .description("The tree written, what was added to it and what was removed from it.");
  model.field("profile", &ApplyResult::profile).required();
  model.field("summary", &ApplyResult::summary).required();
  // `union` is a C++ keyword, so the member has a trailing underscore while the JSON name stays
  // "union". Keep the two distinct when renaming either.
  model.field("union", &ApplyResult::union_).required();
}

}  // namespace arborel::api::schemas
