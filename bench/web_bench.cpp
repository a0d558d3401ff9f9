// Costs of the web layer without the network: reading and writing a model,
// and one request through the middleware, the router and a handler.
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>

#include "arborel/web/gzip.hpp"
#include "arborel/web/json_text.hpp"
#include "arborel/web/model.hpp"
#include "arborel/web/web_application.hpp"

namespace {

using namespace arborel::web;

// Three costs are measured separately: turning parsed JSON into a model, turning a list of models
// into JSON text, and carrying a request through an application. The two structs are the models,
// PersonBody holding a DateBody, and each describe() ties JSON field names to members and sets
// their limits. The first two benchmarks start from the same sample person, while the third builds
// its own small application and uses no model.
struct DateBody {
  std::int64_t year = 1;
  std::optional<std::int64_t> month;
  static void describe(ModelBuilder<DateBody>& model) {
    model.name("DateBody");
    model.field("year", &DateBody::year).required().ge(1).le(9999);
    model.field("month", &DateBody::month).ge(1).le(12);
  }
};

struct PersonBody {
  std::string first_name;
  std::string last_name;
  std::vector<std::string> professions;
  DateBody birth;
  std::optional<std::string> source;
  static void describe(ModelBuilder<PersonBody>& model) {
    model.name("PersonBody");
    model.field("first_name", &PersonBody::first_name).required().min_length(1).max_length(200);
    model.field("last_name", &PersonBody::last_name).required().min_length(1).max_length(200);
    model.field("professions", &PersonBody::professions).max_length(50);
    model.field("birth", &PersonBody::birth).required();
    model.field("source", &PersonBody::source).max_length(5000);
  }
};

// The sample must stay within the limits described above, for instance month 3 within 1 to 12,
// since both model benchmarks read it through parse_body.
const char* PERSON =
    R"({"first_name":"Éloïse","last_name":"Martin","professions":["tisserande","fermière"],"birth":{"year":1854,"month":3},"source":"Registre paroissial"})";

void ReadModel(benchmark::State& state) {
  // Parsed once before the loop, so the timing covers building the model and not reading the JSON
  // text.
  auto input = boost::json::parse(PERSON);
  for (auto _ : state) benchmark::DoNotOptimize(parse_body<PersonBody>(input));
}
BENCHMARK(ReadModel);

void WriteModelList(benchmark::State& state) {
  auto person = parse_body<PersonBody>(boost::json::parse(PERSON));
  std::vector<PersonBody> persons(static_cast<std::size_t>(state.range(0)), person);
  for (auto _ : state) benchmark::DoNotOptimize(write_json(to_json(persons)));
  // Counts persons rather than lists: with the argument 1000, each pass adds 1000 items, so the
  // reported rate is per person.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(WriteModelList)->Arg(1000);

void HandleRequest(benchmark::State& state) {
  Application application("Bench", "1");
  application.add_route("GET", "/api/health", {.name = "read_health"}, [](Call& call) {
    return call.respond(boost::json::value{{"status", "ok"}, {"version", "1"}});
  });
  application.add_middleware(gzip_middleware());
  // Calls next first and adds its header to the response that comes back, so this work falls after
  // the handler has run.
  application.add_middleware([](Request& request, const Next& next) {
    Response response = next(request);
    response.headers.add("x-content-type-options", "nosniff");
    return response;
  });
  for (auto _ : state) {
    // The request is built inside the timed loop, so its construction is part of the result, while
    // the application and its route are set up once beforehand. Its accept-encoding header
    // announces gzip to the middleware.
    Request request("GET", "/api/health", Headers{{"host", "127.0.0.1"}, {"accept-encoding", "gzip"}}, std::string());
    benchmark::DoNotOptimize(application.handle(request));
  }
}
BENCHMARK(HandleRequest);

}  // namespace
