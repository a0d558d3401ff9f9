// The OpenAPI 3.1 description of an application, derived from its route
// table and model declarations.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "arborel/web/web_application.hpp"

namespace arborel::web {

namespace {

namespace json = boost::json;

// "first_name" gives "First Name".
std::string title_case(std::string_view name) {
  std::string title;
  bool start = true;
  for (char c : name) {
    if (c == '_') {
      title.push_back(' ');
      start = true;
      continue;
    }
    // Only the first letter of each word is changed, so userID becomes UserID.
    title.push_back(start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
    start = false;
  }
  return title;
}

// Joins name, path and method into one identifier, replacing whatever is not a letter, digit or
// underscore. Name read_item with path /items/{item_id} and method GET gives
// read_item_items__item_id__get.
std::string operation_identifier(const Route& route) {
  std::string text = route.options.name + route.path;
  for (auto& c : text) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
  }
  std::string method = route.method;
  for (auto& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text + "_" + method;
}

// Names of the components: one per model and per enumeration. Two distinct
// models of one name both get a name qualified by their module.
class Components {
 public:
  // Walks a schema depth first and records the models and enumerations it reaches. It must run for
  // every schema of the document before assign_names, since a name clash shows only once all
  // models are known.
  void collect(const Schema& schema) {
    switch (schema.kind) {
      case Kind::MODEL: {
        const ModelInfo& model = schema.model();
        // Models are told apart by address. Stopping at one already seen also ends the recursion
        // for models that contain themselves, directly or through others.
        if (!seen_.insert(&model).second) return;
        models_.push_back(&model);
        for (const auto& field : model.fields) collect(*field->schema);
        return;
      }
      case Kind::LIST:
      case Kind::MAP:
        if (schema.items) collect(*schema.items);
        return;
      case Kind::ENUMERATION:
        // Enumerations are keyed by name alone, so the first one collected under a name supplies
        // its values and description.
        if (enums_.emplace(schema.enum_name, schema.enum_values).second) {
          enum_order_.push_back(schema.enum_name);
          if (!schema.enum_description.empty()) enum_descriptions_[schema.enum_name] = schema.enum_description;
        }
        return;
      // Other kinds are written inline and need no component.
      default:
        return;
    }
  }

  // Gives each collected model its component name. A unique name is used as it is. Two models
  // named Item, one from module shop.api and one without a module, become shop_api__Item and
  // Item_2 if collected in that order.
  void assign_names() {
    std::map<std::string, std::vector<const ModelInfo*>> by_name;
    for (const auto* model : models_) by_name[model->name].push_back(model);
    for (const auto& [name, models] : by_name) {
      if (models.size() == 1) {
        names_[models.front()] = name;
        continue;
      }
      for (std::size_t index = 0; index < models.size(); ++index) {
        std::string module = models[index]->module;
        for (auto& c : module) {
          if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') c = '_';
        }
        names_[models[index]] = module.empty() ? name + "_" + std::to_string(index + 1) : module + "__" + name;
      }
    }
  }

  // at throws std::out_of_range for a model that was not collected or when assign_names has not
  // run yet.
  std::string reference(const ModelInfo& model) const { return "#/components/schemas/" + names_.at(&model); }

  // Builds the JSON Schema for one use of a type. Models and enumerations become references
  // instead of being expanded, which keeps the output finite for recursive models. Lists and maps
  // recurse into their items.
  json::object schema_of(const Schema& schema) const {
    json::object result;
    switch (schema.kind) {
      case Kind::STRING:
        result["type"] = "string";
        if (schema.min_length) result["minLength"] = *schema.min_length;
        if (schema.max_length) result["maxLength"] = *schema.max_length;
        if (!schema.pattern.empty()) result["pattern"] = schema.pattern;
        if (!schema.literals.empty()) {
          json::array values;
          for (const auto& literal : schema.literals) values.push_back(json::value(literal));
          result["enum"] = std::move(values);
        }
        break;
      case Kind::INTEGER:
      case Kind::NUMBER:
        result["type"] = schema.kind == Kind::INTEGER ? "integer" : "number";
        // Exclusive bounds are numbers of their own in OpenAPI 3.1, not flags beside minimum and
        // maximum, so each bound is written independently.
        if (schema.ge) result["minimum"] = schema.ge->json();
        if (schema.gt) result["exclusiveMinimum"] = schema.gt->json();
        if (schema.le) result["maximum"] = schema.le->json();
        if (schema.lt) result["exclusiveMaximum"] = schema.lt->json();
        break;
      case Kind::BOOLEAN:
        result["type"] = "boolean";
        break;
      case Kind::ENUMERATION:
        result["$ref"] = "#/components/schemas/" + schema.enum_name;
        break;
      case Kind::MODEL:
        result["$ref"] = reference(schema.model());
        break;
      case Kind::LIST:
        result["type"] = "array";
        // Without an item schema the empty object is used, which in JSON Schema accepts any value.
        result["items"] = schema.items ? schema_of(*schema.items) : json::object();
        // The same length bounds that limit characters in a string limit the number of items in a
        // list.
        if (schema.min_length) result["minItems"] = *schema.min_length;
        if (schema.max_length) result["maxItems"] = *schema.max_length;
        break;
      case Kind::MAP:
        result["type"] = "object";
        result["additionalProperties"] = schema.items ? schema_of(*schema.items) : json::object();
        break;
      case Kind::FILE:
        result["type"] = "string";
        result["format"] = "binary";
        result["contentMediaType"] = "application/octet-stream";
        break;
      case Kind::ANY:
        // The result stays empty, which places no constraint on the value.
        break;
    }
    // OpenAPI 3.1 has no nullable keyword, so null is offered as an alternative: an optional
    // integer becomes anyOf with type integer and type null. Wrapping the finished result makes
    // this work for references too.
    if (schema.nullable) {
      json::object nullable;
      nullable["anyOf"] = json::array{std::move(result), json::object{{"type", "null"}}};
      result = std::move(nullable);
    }
    return result;
  }

  // The schema of one field or parameter, with title, description, default.
  json::object property(const Schema& schema, std::string_view name, const json::value* default_value) const {
    // The keywords below are added beside whatever schema_of returned, even a $ref or an anyOf;
    // OpenAPI 3.1 allows siblings of $ref in a schema.
    json::object result = schema_of(schema);
    result["title"] = schema.title.empty() ? title_case(name) : schema.title;
    if (!schema.description.empty()) result["description"] = schema.description;
    // A null pointer means there is no default, whereas a pointer to a JSON null writes a default
    // of null.
    if (default_value) result["default"] = *default_value;
    return result;
  }

  // Describes the model's own fields in declaration order. Nested models appear as references, so
  // they must have been collected and named beforehand.
  json::object model_schema(const ModelInfo& model) const {
    json::object properties;
    json::array required;
    for (const auto& field : model.fields) {
      std::optional<json::value> default_value;
      // A default is asked for only when the field may be left out. The optional keeps it alive
      // while property reads it through a pointer.
      if (!field->required) default_value = field->default_json();
      properties[field->name] = property(*field->schema, field->name, default_value ? &*default_value : nullptr);
      if (field->required) required.push_back(json::value(field->name));
    }
    json::object result;
    result["properties"] = std::move(properties);
    result["type"] = "object";
    // The required list is left out when no field is required.
    if (!required.empty()) result["required"] = std::move(required);
    // The title is the assigned component name, so models that share a name also show their
    // qualified form here.
    result["title"] = names_.at(&model);
    if (!model.description.empty()) result["description"] = model.description;
    return result;
  }

  // Adds the collected models and enumerations to schemas. Needs the names from assign_names,
  // because both the keys and the references inside the models come from them.
  void write(json::object& schemas) const {
    std::vector<std::pair<std::string, json::object>> entries;
    for (const auto* model : models_) entries.emplace_back(names_.at(model), model_schema(*model));
    for (const auto& name : enum_order_) {
      json::array values;
      for (const auto& value : enums_.at(name)) values.push_back(json::value(value));
      json::object component{{"type", "string"}, {"enum", std::move(values)}, {"title", name}};
      if (auto found = enum_descriptions_.find(name); found != enum_descriptions_.end()) {
        component["description"] = found->second;
      }
      entries.emplace_back(name, std::move(component));
    }
    // boost::json::object keeps insertion order, so sorting before insertion decides the order of
    // the output.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, schema] : entries) schemas[name] = std::move(schema);
  }

 private:
  // Guards collect against visiting a model twice; models_ holds the same models in the order
  // first met, which fixes the numbers of unqualified clashing names.
  std::set<const ModelInfo*> seen_;
  std::vector<const ModelInfo*> models_;
  std::map<std::string, std::vector<std::string>> enums_;
  std::vector<std::string> enum_order_;
  std::map<std::string, std::string> enum_descriptions_;
  // Empty until assign_names fills it; reference, model_schema and write depend on it.
  std::map<const ModelInfo*, std::string> names_;
};

// Every parameter of a route: its dependencies' first, then its own, then
// template parameters it did not declare (plain text).
std::vector<ParamRef> all_parameters(const Route& route) {
  std::vector<ParamRef> result;
  std::set<const ParamInfo*> seen;
  std::set<const DependencyInfo*> visited;
  // The lambda calls itself through its captured name, which is why it is stored in a
  // std::function.
  std::function<void(const DependencyRef&)> visit = [&](const DependencyRef& dependency) {
    // A dependency shared by several others contributes once, and a cycle would end here. Marking
    // it before visiting its needs is what makes that hold.
    if (!visited.insert(dependency.get()).second) return;
    for (const auto& need : dependency->needs) visit(need);
    for (const auto& param : dependency->params) {
      // Duplicates are recognised by the identity of the ParamInfo, not by its name.
      if (seen.insert(param.get()).second) result.push_back(param);
    }
  };
  for (const auto& dependency : route.options.dependencies) visit(dependency);
  for (const auto& param : route.options.params) {
    if (seen.insert(param.get()).second) result.push_back(param);
  }
  // Starts with the declared path parameters and grows with those added below. For /a/{x}/b/{y}
  // with only x declared, y alone is added.
  std::set<std::string> path_names;
  for (const auto& param : result) {
    if (param->source == ParamSource::PATH) path_names.insert(param->name);
  }
  std::size_t position = 0;
  while ((position = route.path.find('{', position)) != std::string::npos) {
    std::size_t end = route.path.find('}', position);
    // An opening brace without a closing one ends the scan.
    if (end == std::string::npos) break;
    std::string name = route.path.substr(position + 1, end - position - 1);
    if (path_names.insert(name).second) {
      auto param = std::make_shared<ParamInfo>();
      param->source = ParamSource::PATH;
      param->name = name;
      param->schema = std::make_shared<Schema>();
      param->schema->kind = Kind::STRING;
      result.push_back(param);
    }
    position = end + 1;
  }
  return result;
}

// The two fixed components behind the 422 response: HTTPValidationError holds a list under detail
// whose items refer to ValidationError. Their names must match the references written in openapi.
json::object validation_error_schemas() {
  json::object error{
      {"properties",
       json::object{
           {"loc", json::object{{"items", json::object{{"anyOf", json::array{json::object{{"type", "string"}},
                                                                             json::object{{"type", "integer"}}}}}},
                                {"type", "array"},
                                {"title", "Location"}}},
           {"msg", json::object{{"type", "string"}, {"title", "Message"}}},
           {"type", json::object{{"type", "string"}, {"title", "Error Type"}}},
           {"input", json::object{{"title", "Input"}}},
           {"ctx", json::object{{"type", "object"}, {"title", "Context"}}}}},
      {"type", "object"},
      {"required", json::array{"loc", "msg", "type"}},
      {"title", "ValidationError"}};
  json::object http_error{
      {"properties",
       json::object{{"detail", json::object{{"items", json::object{{"$ref", "#/components/schemas/ValidationError"}}},
                                            {"type", "array"},
                                            {"title", "Detail"}}}}},
      {"type", "object"},
      {"title", "HTTPValidationError"}};
  return json::object{{"HTTPValidationError", std::move(http_error)}, {"ValidationError", std::move(error)}};
}

}  // namespace

// Builds the document in two passes over the routes. The first collects the types used by the
// included routes, after which names are assigned. The second writes the operations, whose
// references rely on those names. Components are merged and sorted at the end.
boost::json::value Application::openapi() const {
  Components components;
  std::vector<const Route*> routes;
  for (const auto& route : routes_) {
    // A hidden route is skipped before its types are collected, so models used only there do not
    // appear among the components.
    if (!route.options.include_in_schema) continue;
    routes.push_back(&route);
    for (const auto& param : all_parameters(route)) components.collect(*param->schema);
    if (route.options.body) components.collect(*route.options.body->schema);
    if (route.options.response.schema) components.collect(*route.options.response.schema);
  }
  components.assign_names();

  json::object paths;
  bool any_validation = false;
  // Form bodies are kept apart because they are made during the second pass, after the collected
  // components were named.
  json::object form_bodies;
  for (const Route* route : routes) {
    const RouteOptions& options = route->options;
    json::object operation;
    if (!options.tags.empty()) {
      json::array tags;
      for (const auto& tag : options.tags) tags.push_back(json::value(tag));
      operation["tags"] = std::move(tags);
    }
    operation["summary"] = options.summary.empty() ? title_case(options.name) : options.summary;
    if (!options.description.empty()) operation["description"] = options.description;
    std::string identifier = operation_identifier(*route);
    operation["operationId"] = identifier;

    auto parameters = all_parameters(*route);
    json::array parameter_list;
    json::object form_properties;
    json::array form_required;
    // Going through the list once per source puts path parameters before query parameters while
    // keeping their order within each group. Form and file parameters belong in the request body
    // and are gathered below.
    for (auto source : {ParamSource::PATH, ParamSource::QUERY}) {
      for (const auto& param : parameters) {
        if (param->source != source) continue;
        json::object entry;
        entry["name"] = param->name;
        entry["in"] = source == ParamSource::PATH ? "path" : "query";
        entry["required"] = param->required;
        entry["schema"] =
            components.property(*param->schema, param->name, param->default_json ? &*param->default_json : nullptr);
        // The description is also part of the schema; here it is repeated on the parameter itself.
        if (!param->schema->description.empty()) entry["description"] = param->schema->description;
        parameter_list.push_back(std::move(entry));
      }
    }
    for (const auto& param : parameters) {
      if (param->source != ParamSource::FORM && param->source != ParamSource::FILE) continue;
      form_properties[param->name] =
          components.property(*param->schema, param->name, param->default_json ? &*param->default_json : nullptr);
      if (param->required) form_required.push_back(json::value(param->name));
    }
    if (!parameter_list.empty()) operation["parameters"] = std::move(parameter_list);
    // True for a route with any parameter or a body, including template parameters that
    // all_parameters added. Such a route gets the 422 response below.
    bool validates = !parameters.empty() || options.body.has_value();
    if (options.body) {
      operation["requestBody"] = json::object{
          {"content", json::object{{"application/json",
                                    json::object{{"schema", components.property(*options.body->schema,
                                                                                options.body->name, nullptr)}}}}},
          {"required", options.body->required}};
      // A model body refers to its component, titled by the model itself.
      auto& schema = operation["requestBody"]
                         .as_object()["content"]
                         .as_object()["application/json"]
                         .as_object()["schema"]
                         .as_object();
      // A nullable model is wrapped in anyOf, so it has no $ref at this level and keeps its title.
      if (schema.contains("$ref")) {
        schema.erase("title");
      }
    } else if (!form_properties.empty()) {
      // Form fields have no model of their own, so a component is made for them and named after
      // the operation, as in Body_save_item_items_post for save_item with POST on /items.
      std::string body_name = "Body_" + identifier;
      json::object body{{"properties", std::move(form_properties)}, {"type", "object"}};
      if (!form_required.empty()) body["required"] = std::move(form_required);
      body["title"] = body_name;
      form_bodies[body_name] = std::move(body);
      operation["requestBody"] = json::object{
          {"content",
           json::object{{"multipart/form-data",
                         json::object{{"schema", json::object{{"$ref", "#/components/schemas/" + body_name}}}}}}},
          {"required", !form_required.empty()}};
    }

    json::object responses;
    json::object success{
        {"description", options.response.description.empty() ? "Successful Response" : options.response.description}};
    switch (options.response.kind) {
      case ResponseSpec::Kind::JSON:
        // A 204 response carries no content, so none is described. For other codes a missing
        // schema becomes an empty one, which leaves the JSON unconstrained.
        if (options.status_code != 204) {
          json::object schema =
              options.response.schema ? components.schema_of(*options.response.schema) : json::object();
          success["content"] = json::object{{"application/json", json::object{{"schema", std::move(schema)}}}};
        }
        break;
      case ResponseSpec::Kind::FILE:
      case ResponseSpec::Kind::HTML:
        // The body is identified by media type only, with no schema for its content.
        success["content"] = json::object{{options.response.media_type, json::object()}};
        break;
      case ResponseSpec::Kind::NONE:
        break;
    }
    responses[std::to_string(options.status_code)] = std::move(success);
    if (validates) {
      any_validation = true;
      responses["422"] = json::object{
          {"description", "Validation Error"},
          {"content",
           json::object{
               {"application/json",
                json::object{{"schema", json::object{{"$ref", "#/components/schemas/HTTPValidationError"}}}}}}}};
    }
    operation["responses"] = std::move(responses);

    std::string method = route->method;
    for (auto& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    json::value& item = paths[route->path];
    // Indexing creates a null value for a new path. Turning it into an object only then keeps the
    // operations already stored, so GET and POST on one path share an item.
    if (!item.is_object()) item = json::object();
    item.as_object()[method] = std::move(operation);
  }

  json::object schemas;
  components.write(schemas);
  for (auto& member : form_bodies) schemas[member.key()] = std::move(member.value());
  // The error components are added only when some operation refers to them.
  if (any_validation) {
    for (auto& member : validation_error_schemas()) schemas[member.key()] = member.value();
  }
  // Components in name order, as readers expect to find them.
  std::vector<std::pair<std::string, json::value>> sorted;
  for (auto& member : schemas) sorted.emplace_back(std::string(member.key()), std::move(member.value()));
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // write sorted its own entries, but form bodies and error components were appended after them. A
  // fresh object filled in sorted order is needed since insertion order is what gets written.
  json::object ordered;
  for (auto& [name, schema] : sorted) ordered[name] = std::move(schema);

  json::object info{{"title", title_}, {"version", version_}};
  if (!description_.empty()) info["description"] = description_;
  json::object document;
  document["openapi"] = "3.1.0";
  document["info"] = std::move(info);
  document["paths"] = std::move(paths);
  // The components member is omitted when there are no schemas to list.
  if (!ordered.empty()) document["components"] = json::object{{"schemas", std::move(ordered)}};
  return document;
}

}  // namespace arborel::web
