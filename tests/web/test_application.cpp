/*
 * Builds the web application that the tests send requests to, with echo routes under /api/items,
 * failing, blocking and sized routes under /api/faults, an index page, a static mount and two
 * middlewares. Parameter objects at namespace scope are both listed in a route's description and
 * used as keys to read the values in its handler. Exceptions thrown by handlers or dependencies
 * become answers through the handlers registered first. The blocking route shares a mutex, a
 * condition and a flag with release_waiting_handler, so that state belongs to the process, not to
 * one application.
 */
#include "web/test_application.hpp"

#include <condition_variable>
#include <mutex>

#include "arborel/base/errors.hpp"
#include "arborel/web/gzip.hpp"
#include "arborel/web/route.hpp"
#include "arborel/web/shared_answer.hpp"
#include "arborel/web/static_files.hpp"

namespace arborel::web::testing {

namespace {

// The handlers below capture nothing and reach these objects directly, so they must stay at
// namespace scope, where they outlive make_test_application.
const auto ITEM_IDENTIFIER = path_param<std::string>("item_identifier").pattern("^[0-9]+$").description("Its number");
// Bounds are inclusive: 1 and 100 fit, 0 and 101 do not, and a request without a limit reads 10.
const auto LIMIT = query_param<std::int64_t>("limit").ge(1).le(100).default_value(10);
const auto FLAG = query_param<std::optional<bool>>("flag");
const auto KIND = query_param<std::optional<domain::Gender>>("kind");
const auto SCOPE = query_param<std::string>("scope").one_of({"all", "ancestors"}).default_value("all");
const auto THING = path_param<std::string>("thing").pattern("^[0-9a-f]{4}$");
const auto DOCUMENT = FileParam("document", 100);
const auto TITLE = form_param<std::string>("title").max_length(5).default_value("");

// Stands for a per-request service: unknown "0000" raises NotFoundError.
const Dependency<std::string> THING_SERVICE("thing_service",
                                            [](Call& call) -> std::string {
                                              // The pattern of THING accepts "0000", four
                                              // hexadecimal digits, so this value gets past the
                                              // pattern and reaches the throw.
                                              if (call.get(THING) == "0000") throw NotFoundError("0000");
                                              return "service of " + call.get(THING);
                                            },
                                            {THING});

std::mutex waiting_mutex;
std::condition_variable waiting_condition;
// Guarded by waiting_mutex. Nothing here sets it back to false, so after one release later calls
// to the waiting route return at once.
bool waiting_released = false;

}  // namespace

// Sets the flag under the lock before notifying, so a handler that starts waiting afterwards still
// sees the release.
void release_waiting_handler() {
  std::lock_guard lock(waiting_mutex);
  waiting_released = true;
  waiting_condition.notify_all();
}

// Gives exactly `size` bytes, the same for the same size, so a test can rebuild the expected body.
std::string varied_text(std::size_t size) {
  std::string text;
  text.reserve(size + 64);
  for (std::size_t line = 0; text.size() < size; ++line) {
    text += "{\"identifier\":\"" + std::to_string(line * 7919 % 100003) +
            "\",\"generation\":" + std::to_string(line % 17) + "}\n";
  }
  // Cuts the last line wherever the size falls, so the text may end in the middle of an object.
  text.resize(size);
  return text;
}

std::shared_ptr<Application> make_test_application(const std::filesystem::path& static_directory) {
  auto application = std::make_shared<Application>("Essai", "1.2.3");
  application->add_exception_handler<InvalidValue>([](Request&, const InvalidValue& error) {
    return Response::detail(400, std::string("invalid: ") + error.what());
  });
  application->add_exception_handler<DomainError>(
      [](Request&, const DomainError& error) { return Response::detail(422, error.what()); });
  application->add_exception_handler<NotFoundError>(
      [](Request&, const NotFoundError&) { return Response::detail(404, "Élément introuvable."); });

  RouteGroup items("/api/items", {"items"});
  items.get("/{item_identifier}", {.name = "read_item", .params = {ITEM_IDENTIFIER, LIMIT, FLAG, KIND, SCOPE}},
            [](Call& call) {
              boost::json::object answer;
              answer["item_identifier"] = call.get(ITEM_IDENTIFIER);
              answer["limit"] = call.get(LIMIT);
              // Tests whether the optional holds a value, not the flag itself: flag=false answers
              // false, and only an absent flag answers null.
              answer["flag"] = call.get(FLAG) ? boost::json::value(*call.get(FLAG)) : boost::json::value(nullptr);
              answer["kind"] =
                  call.get(KIND) ? boost::json::value(call.get(KIND)->text()) : boost::json::value(nullptr);
              answer["scope"] = call.get(SCOPE);
              return call.respond(boost::json::value(answer));
            });
  items.post(
      "", {.name = "create_item", .status_code = 201, .body = json_body<ItemInput>(), .response = returns<ItemInput>()},
      [](Call& call) { return call.respond(call.body<ItemInput>()); });
  // The route lists only the dependency; {thing} is declared through THING_SERVICE, which names
  // THING as its own parameter.
  items.post("/things/{thing}",
             {.name = "change_thing", .dependencies = {THING_SERVICE}, .body = json_body<DateModel>()},
             [](Call& call) { return call.respond(boost::json::value(call.get(THING_SERVICE))); });
  items.delete_("/{item_identifier}",
                {.name = "delete_item", .status_code = 204, .params = {ITEM_IDENTIFIER}, .response = returns_nothing()},
                [](Call& call) { return call.no_content(); });
  items.post("/upload", {.name = "upload", .params = {DOCUMENT, TITLE}}, [](Call& call) {
    auto& file = call.file(DOCUMENT);
    // Checked before read_all below; the DomainError becomes a 422 carrying this text.
    if (file.too_large()) throw DomainError("Fichier trop volumineux.");
    boost::json::object answer{{"size", file.size()},
                               {"file_name", file.file_name()},
                               {"content_type", file.content_type()},
                               {"title", call.get(TITLE)},
                               {"content", file.read_all()}};
    return call.respond(answer);
  });
  items.post("/unions/first",
             {.name = "first_union",
              .body = json_body<first::UnionInput>(),
              .response = returns<std::vector<first::UnionInput>>()},
             [](Call& call) { return call.respond(call.body<first::UnionInput>()); });
  items.post("/unions/second", {.name = "second_union", .body = json_body<second::UnionInput>()},
             [](Call& call) { return call.respond(call.body<second::UnionInput>()); });
  application->include(items);
  application->add_route("GET", "/", {.name = "read_index", .include_in_schema = false},
                         [](Call&) { return Response::html("<p>index</p>"); });
  application->enable_api_pages(
      {.scripts_directory = std::filesystem::path(ARBOREL_SOURCE_DIRECTORY) / "node_modules"});

  RouteGroup faults("/api/faults", {"faults"});
  // The return type is spelled out because a body that only throws would be deduced as void.
  faults.get("/domain", {.name = "domain"}, [](Call&) -> Response { throw DomainError("Règle brisée."); });
  faults.get("/invalid", {.name = "invalid"}, [](Call&) -> Response { throw InvalidValue("bad value"); });
  // No handler is registered here for std::runtime_error, unlike the two errors above.
  faults.get("/secret", {.name = "secret"},
             [](Call&) -> Response { throw std::runtime_error("secret text of the server"); });
  faults.get("/wait", {.name = "wait"}, [](Call&) {
    std::unique_lock lock(waiting_mutex);
    // Waiting gives up the mutex, which lets release_waiting_handler take it. The predicate covers
    // spurious wake-ups and a release that came before the request.
    waiting_condition.wait(lock, [] { return waiting_released; });
    return Response::text("released");
  });
  // Declares no parameter and reads the raw path text instead: /size/3 answers "aaa".
  faults.get("/size/{count}", {.name = "sized"}, [](Call& call) {
    return Response::text(std::string(std::stoul(call.request().path_params().at("count")), 'a'));
  });
  // Bytes compressed once by the route, at another level than the
  // middleware's, so that a test can tell which compression went out.
  faults.get("/shared/{count}", {.name = "shared"}, [](Call& call) {
    return send_shared(call.request(),
                       precompressed(varied_text(std::stoul(call.request().path_params().at("count"))), 1),
                       "text/plain; charset=utf-8");
  });
  application->include(faults);

  application->mount("/static", "static", static_files(static_directory, {"no-cache"}));

  // Inner layer: marks every answer. Outer layer: answers /api/refused itself.
  application->add_middleware(gzip_middleware());
  application->add_middleware([](Request& request, const Next& next) {
    // Returning without calling next ends the request here, so this 403 does not get the x-outer
    // header added below.
    if (request.path() == "/api/refused") return Response::detail(403, "Refusé.");
    Response response = next(request);
    response.headers.add("x-outer", "yes");
    return response;
  });
  return application;
}

}  // namespace arborel::web::testing
