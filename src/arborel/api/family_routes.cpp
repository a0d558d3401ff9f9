/*
 * Translates requests on parent links and unions into domain records and hands them to the
 * profile's repository. The parent routes write first and then call respond_with_child_page(), so
 * the client gets the child's page as it is after the change. The union routes share
 * union_from_input(), which creation calls with a fresh identifier and replacement with the one in
 * the path.
 */
#include "arborel/api/family_routes.hpp"

#include "arborel/api/dependencies.hpp"
#include "arborel/api/kinship_routes.hpp"
#include "arborel/api/person_detail.hpp"
#include "arborel/base/identifiers.hpp"

namespace arborel::api {

namespace {

using schemas::PersonDetail;
using schemas::UnionInput;
using schemas::UnionSchema;

const auto CHILD_IDENTIFIER = web::path_param<std::string>("child_identifier");
const auto PARENT_IDENTIFIER = web::path_param<std::string>("parent_identifier");

// Reads the page from the repository at the time of the call, so it must come after the write;
// called earlier, it would show the old parents. A route that uses it needs the child in its path
// and must declare both the repository and the base URL dependencies.
web::Response respond_with_child_page(web::Call& call) {
  return call.respond(
      person_page(*call.get(REPOSITORY_DEPENDENCY), call.get(CHILD_IDENTIFIER), call.get(BASE_URL_DEPENDENCY)));
}

web::RouteGroup build_router() {
  web::RouteGroup router(std::string(PROFILE_PREFIX), {"family"});
  router.post(
      "/persons/{child_identifier}/parents",
      {.name = "add_parent",
       .description = "Attach a parent to a child (refused if it creates a cycle).",
       .status_code = 201,
       .params = {CHILD_IDENTIFIER},
       .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
       .body = web::json_body<schemas::ParentLinkInput>("data"),
       .response = web::returns<PersonDetail>()},
      [](web::Call& call) {
        const auto& data = call.body<schemas::ParentLinkInput>();
        // The parent comes from the body and the child from the path. ParentLink takes the parent
        // first, and both are identifiers, so a swap would reverse the relation without a type
        // error.
        call.get(REPOSITORY_DEPENDENCY)
            ->add_parent_link(domain::ParentLink(data.parent_identifier, call.get(CHILD_IDENTIFIER), data.kind));
        return respond_with_child_page(call);
      });
  router.put("/persons/{child_identifier}/parents/{parent_identifier}",
             {.name = "update_parent",
              .description = "Change the kind of a parent link (biological, adoptive, foster, guardian).",
              .params = {CHILD_IDENTIFIER, PARENT_IDENTIFIER},
              .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
              .body = web::json_body<schemas::ParentLinkChange>("data"),
              .response = web::returns<PersonDetail>()},
             [](web::Call& call) {
               // Both ends come from the path and the kind alone from the body, so this route
               // can't move a link to another person. Changing the parent takes a removal and an
               // addition.
               call.get(REPOSITORY_DEPENDENCY)
                   ->update_parent_link(domain::ParentLink(call.get(PARENT_IDENTIFIER), call.get(CHILD_IDENTIFIER),
                                                           call.body<schemas::ParentLinkChange>().kind));
               return respond_with_child_page(call);
             });
  router.delete_(
      "/persons/{child_identifier}/parents/{parent_identifier}",
      {.name = "remove_parent",
       .description = "Detach a parent from a child.",
       .params = {CHILD_IDENTIFIER, PARENT_IDENTIFIER},
       .dependencies = {REPOSITORY_DEPENDENCY, BASE_URL_DEPENDENCY},
       .response = web::returns<PersonDetail>()},
      [](web::Call& call) {
        // The parent is passed first although the path names the child first; keep this order when
        // editing the call.
        call.get(REPOSITORY_DEPENDENCY)->remove_parent_link(call.get(PARENT_IDENTIFIER), call.get(CHILD_IDENTIFIER));
        // The child itself still exists once the link is gone, so its page can be answered here,
        // unlike the delete routes that return no content.
        return respond_with_child_page(call);
      });
  router.post("/unions",
              {.name = "create_union",
               .description = "Create a union between two persons.",
               .status_code = 201,
               .dependencies = {REPOSITORY_DEPENDENCY},
               .body = web::json_body<UnionInput>("data"),
               .response = web::returns<UnionSchema>()},
              [](web::Call& call) {
                // The record is built, and so checked, before add_union() is called: a broken rule
                // in the body stores nothing.
                auto union_ = union_from_input(call.body<UnionInput>(), generate_identifier());
                return call.respond(UnionSchema::from_domain(call.get(REPOSITORY_DEPENDENCY)->add_union(union_)));
              });
  router.put("/unions/{identifier}",
             {.name = "update_union",
              .description = "Replace the data of a union (divorce, dates, places...).",
              .params = {RECORD_IDENTIFIER},
              .dependencies = {REPOSITORY_DEPENDENCY},
              .body = web::json_body<UnionInput>("data"),
              .response = web::returns<UnionSchema>()},
             [](web::Call& call) {
               const auto& identifier = call.get(RECORD_IDENTIFIER);
               auto& repository = *call.get(REPOSITORY_DEPENDENCY);
               // A missing union is a 404 before any rule of the body.
               repository.get_union(identifier);
               // Partners are taken from the body here, so replacing a union can also change who
               // is in it. The identifier stays the one in the path, whatever the body holds.
               auto union_ = union_from_input(call.body<UnionInput>(), identifier);
               return call.respond(UnionSchema::from_domain(repository.update_union(union_)));
             });
  router.delete_("/unions/{identifier}",
                 {.name = "delete_union",
                  .description = "Delete a union.",
                  .status_code = 204,
                  .params = {RECORD_IDENTIFIER},
                  .dependencies = {REPOSITORY_DEPENDENCY},
                  .response = web::returns_nothing()},
                 [](web::Call& call) {
                   call.get(REPOSITORY_DEPENDENCY)->remove_union(call.get(RECORD_IDENTIFIER));
                   return call.no_content();
                 });
  // Adds its route to this same group, so it shares the profile prefix and the "family" tag. It
  // has to run before the router is returned, as callers get a const reference.
  add_kinship_route(router);
  return router;
}

}  // namespace

domain::Union union_from_input(const UnionInput& data, std::string identifier) {
  // The dates are converted into locals ahead of the record, so a date that can't be converted
  // throws before the union's own rules are looked at.
  auto start = data.start.to_domain();
  auto end = data.end.to_domain();
  // The fields are named because both partners are identifiers that would be easy to swap by
  // position. C++ requires them in the order of their declaration, so a new field must be inserted
  // at its place.
  return domain::Union({.first_partner_identifier = data.first_partner_identifier,
                        .second_partner_identifier = data.second_partner_identifier,
                        .identifier = std::move(identifier),
                        .kind = data.kind,
                        .start = std::move(start),
                        .end = std::move(end),
                        .end_reason = data.end_reason});
}

const web::RouteGroup& family_router() {
  // Built on the first call, then shared: later calls return the same object, so the reference
  // stays valid for the rest of the program's normal run.
  static const web::RouteGroup router = build_router();
  return router;
}

}  // namespace arborel::api
