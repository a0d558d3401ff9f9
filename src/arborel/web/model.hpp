// API models: a C++ struct plus one declaration listing its fields in order.
// The declaration drives reading JSON with validation, writing JSON, and the
// model's schema in the API description.
//
//   struct ProfileInput {
//     std::string name;
//     std::optional<std::string> description;
//
//     static void describe(web::ModelBuilder<ProfileInput>& model) {
//       model.name("ProfileInput").description("Name and description of a profile.");
//       model.field("name", &ProfileInput::name).required().min_length(1).max_length(100);
//       model.field("description", &ProfileInput::description).max_length(2000);
//     }
//   };
//
// Field types and what they mean:
//   std::string                text ("string")
//   bool                       boolean
//   int, std::int64_t, ...     integer
//   double                     number
//   arborel::Enumeration<...>   enumeration of its member texts
//   std::optional<X>           X or null (nullable)
//   std::vector<X>             list of X
//   InsertionOrderedMap<X>     object whose values are X, in insertion order
//   boost::json::value         any JSON value
//   boost::json::object/array  any JSON object / list
//   another declared model     nested object
// A field is required only when marked `.required()`; otherwise its default
// is the member's value in a default-constructed struct (so every model must
// be default-constructible: give enumeration members an initializer). Null
// is accepted only by std::optional fields, whatever the default. Keys that
// the model does not declare are ignored; nothing is trimmed. No text (field,
// list item, map value) may hold a C0 control character but tab; `lines()`
// marks a text field that holds lines (or whose white space is collapsed
// before it is kept), where line feeds and carriage returns are accepted
// too. Bounds:
// min_length/max_length count code points of a text or items of a list;
// ge/le/gt/lt are inclusive/exclusive numeric bounds; pattern is searched
// in the text (anchor it); one_of lists the only texts accepted.
// item_*(...) constrain each item of a list.
//
// `base<Parent>()` copies the fields of a parent model (the struct must
// derive from it) at that place of the declaration.
//
// Writing (`to_json`) never validates: every field is written, in declared
// order, null for an empty optional. Declarations are built once, on first
// use, and are immutable and thread-safe afterwards.
//
// Two models may share a name (`name`); give them different `module`s and
// the API description keeps both under qualified names.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "arborel/base/enumeration.hpp"
#include "arborel/base/insertion_ordered_map.hpp"
#include "arborel/web/http_error.hpp"
#include "arborel/web/validation.hpp"

namespace arborel::web {

struct FieldInfo {
  std::string name;
  std::shared_ptr<Schema> schema;
  bool required = false;
  // Reads `input` into the field of the object at `object`; false on error.
  std::function<bool(void* object, const boost::json::value& input, const boost::json::array& loc,
                     ValidationErrors& errors, InputMode mode)>
      read;
  std::function<boost::json::value(const void* object)> write;
  // The JSON of the field's default (for the API description).
  std::function<boost::json::value()> default_json;
};

// The declaration of one model. Immutable once built.
class ModelInfo {
 public:
  std::string name;
  std::string module;
  std::string description;
  std::vector<std::shared_ptr<FieldInfo>> fields;
};

template <typename T>
class ModelBuilder;

template <typename T>
concept DeclaredModel = std::is_class_v<T> && requires(ModelBuilder<T>& builder) {
  T::describe(builder);
};

template <typename T>
const ModelInfo& model_info();

// How one C++ type is read from and written to JSON.
template <typename T, typename Enable = void>
struct Codec;

template <>
struct Codec<std::string> {
  static void shape(Schema& schema) { schema.kind = Kind::STRING; }
  static std::optional<std::string> read(const boost::json::value& input, const Schema& schema,
                                         const boost::json::array& loc, ValidationErrors& errors, InputMode mode) {
    auto value = check_scalar(schema, input, loc, errors, mode);
    if (!value) return std::nullopt;
    return std::string(value->get_string());
  }
  static boost::json::value write(const std::string& value) { return boost::json::value(value); }
};

template <>
struct Codec<bool> {
  static void shape(Schema& schema) { schema.kind = Kind::BOOLEAN; }
  static std::optional<bool> read(const boost::json::value& input, const Schema& schema, const boost::json::array& loc,
                                  ValidationErrors& errors, InputMode mode) {
    auto value = check_scalar(schema, input, loc, errors, mode);
    if (!value) return std::nullopt;
    return value->get_bool();
  }
  static boost::json::value write(bool value) { return boost::json::value(value); }
};

template <typename T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void shape(Schema& schema) { schema.kind = Kind::INTEGER; }
  static std::optional<T> read(const boost::json::value& input, const Schema& schema, const boost::json::array& loc,
                               ValidationErrors& errors, InputMode mode) {
    auto value = check_scalar(schema, input, loc, errors, mode);
    if (!value) return std::nullopt;
    std::int64_t number = value->get_int64();
    if (number < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (number > 0 &&
         static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
      errors.add("int_parsing_size", loc, "Unable to parse input string as an integer, exceeded maximum size", input);
      return std::nullopt;
    }
    return static_cast<T>(number);
  }
  static boost::json::value write(T value) { return boost::json::value(value); }
};

template <typename T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static void shape(Schema& schema) { schema.kind = Kind::NUMBER; }
  static std::optional<T> read(const boost::json::value& input, const Schema& schema, const boost::json::array& loc,
                               ValidationErrors& errors, InputMode mode) {
    auto value = check_scalar(schema, input, loc, errors, mode);
    if (!value) return std::nullopt;
    return static_cast<T>(value->get_double());
  }
  static boost::json::value write(T value) { return boost::json::value(static_cast<double>(value)); }
};

template <typename Traits>
struct Codec<arborel::Enumeration<Traits>> {
  using E = arborel::Enumeration<Traits>;
  static void shape(Schema& schema) {
    schema.kind = Kind::ENUMERATION;
    schema.enum_name = std::string(Traits::NAME);
    if constexpr (requires { Traits::DESCRIPTION; }) schema.enum_description = std::string(Traits::DESCRIPTION);
    schema.enum_values.clear();
    for (auto text : Traits::TEXTS) schema.enum_values.emplace_back(text);
  }
  static std::optional<E> read(const boost::json::value& input, const Schema& schema, const boost::json::array& loc,
                               ValidationErrors& errors, InputMode mode) {
    auto value = check_scalar(schema, input, loc, errors, mode);
    if (!value) return std::nullopt;
    return E::from_text(std::string_view(value->get_string()));
  }
  static boost::json::value write(E value) { return boost::json::value(value.text()); }
};

template <>
struct Codec<boost::json::value> {
  static void shape(Schema& schema) { schema.kind = Kind::ANY; }
  static std::optional<boost::json::value> read(const boost::json::value& input, const Schema&,
                                                const boost::json::array&, ValidationErrors&, InputMode) {
    return input;
  }
  static boost::json::value write(const boost::json::value& value) { return value; }
};

// A JSON object or array written as it is (answers built by hand).
template <>
struct Codec<boost::json::object> {
  static void shape(Schema& schema) {
    schema.kind = Kind::MAP;
    schema.items = std::make_shared<Schema>();
  }
  static std::optional<boost::json::object> read(const boost::json::value& input, const Schema& schema,
                                                 const boost::json::array& loc, ValidationErrors& errors, InputMode) {
    if (input.is_object()) return input.get_object();
    add_type_error(schema, input, loc, errors);
    return std::nullopt;
  }
  static boost::json::value write(const boost::json::object& value) { return value; }
};

template <>
struct Codec<boost::json::array> {
  static void shape(Schema& schema) {
    schema.kind = Kind::LIST;
    schema.items = std::make_shared<Schema>();
  }
  static std::optional<boost::json::array> read(const boost::json::value& input, const Schema& schema,
                                                const boost::json::array& loc, ValidationErrors& errors, InputMode) {
    if (input.is_array()) return input.get_array();
    add_type_error(schema, input, loc, errors);
    return std::nullopt;
  }
  static boost::json::value write(const boost::json::array& value) { return value; }
};

template <typename T>
struct Codec<std::optional<T>> {
  static void shape(Schema& schema) {
    Codec<T>::shape(schema);
    schema.nullable = true;
  }
  static std::optional<std::optional<T>> read(const boost::json::value& input, const Schema& schema,
                                              const boost::json::array& loc, ValidationErrors& errors, InputMode mode) {
    if (input.is_null()) return std::optional<std::optional<T>>(std::in_place, std::nullopt);
    auto value = Codec<T>::read(input, schema, loc, errors, mode);
    if (!value) return std::nullopt;
    return std::optional<T>(std::move(*value));
  }
  static boost::json::value write(const std::optional<T>& value) {
    return value ? Codec<T>::write(*value) : boost::json::value(nullptr);
  }
};

template <typename T>
struct Codec<std::vector<T>> {
  static void shape(Schema& schema) {
    schema.kind = Kind::LIST;
    if (!schema.items) schema.items = std::make_shared<Schema>();
    Codec<T>::shape(*schema.items);
  }
  static std::optional<std::vector<T>> read(const boost::json::value& input, const Schema& schema,
                                            const boost::json::array& loc, ValidationErrors& errors, InputMode mode) {
    if (!input.is_array()) {
      add_type_error(schema, input, loc, errors);
      return std::nullopt;
    }
    const auto& array = input.get_array();
    if (!check_list_length(schema, input, array.size(), loc, errors)) return std::nullopt;
    std::vector<T> result;
    result.reserve(array.size());
    bool valid = true;
    for (std::size_t index = 0; index < array.size(); ++index) {
      auto item =
          Codec<T>::read(array[index], *schema.items, extend(loc, static_cast<std::int64_t>(index)), errors, mode);
      if (item) {
        if (valid) result.push_back(std::move(*item));
      } else {
        valid = false;
      }
    }
    if (!valid) return std::nullopt;
    return result;
  }
  static boost::json::value write(const std::vector<T>& value) {
    boost::json::array array;
    array.reserve(value.size());
    for (const auto& item : value) array.push_back(Codec<T>::write(item));
    return array;
  }
};

template <typename T>
struct Codec<InsertionOrderedMap<T>> {
  static void shape(Schema& schema) {
    schema.kind = Kind::MAP;
    if (!schema.items) schema.items = std::make_shared<Schema>();
    Codec<T>::shape(*schema.items);
  }
  static std::optional<InsertionOrderedMap<T>> read(const boost::json::value& input, const Schema& schema,
                                                    const boost::json::array& loc, ValidationErrors& errors,
                                                    InputMode mode) {
    if (!input.is_object()) {
      add_type_error(schema, input, loc, errors);
      return std::nullopt;
    }
    InsertionOrderedMap<T> result;
    bool valid = true;
    for (const auto& member : input.get_object()) {
      std::string key(member.key());
      auto item = Codec<T>::read(member.value(), *schema.items, extend(loc, boost::json::value(key)), errors, mode);
      if (item) {
        result.insert_or_assign(key, std::move(*item));
      } else {
        valid = false;
      }
    }
    if (!valid) return std::nullopt;
    return result;
  }
  static boost::json::value write(const InsertionOrderedMap<T>& value) {
    boost::json::object object;
    for (const auto& [key, item] : value) object[key] = Codec<T>::write(item);
    return object;
  }
};

template <DeclaredModel T>
struct Codec<T> {
  static void shape(Schema& schema) {
    schema.kind = Kind::MODEL;
    schema.model = &model_info<T>;
  }
  static std::optional<T> read(const boost::json::value& input, const Schema& schema, const boost::json::array& loc,
                               ValidationErrors& errors, InputMode mode) {
    if (!input.is_object()) {
      add_type_error(schema, input, loc, errors);
      return std::nullopt;
    }
    const auto& object = input.get_object();
    T result{};
    bool valid = true;
    for (const auto& field : model_info<T>().fields) {
      auto found = object.find(field->name);
      if (found == object.end()) {
        if (field->required) {
          errors.add("missing", extend(loc, boost::json::value(field->name)), "Field required", input);
          valid = false;
        }
        continue;
      }
      if (!field->read(&result, found->value(), extend(loc, boost::json::value(field->name)), errors, mode)) {
        valid = false;
      }
    }
    if (!valid) return std::nullopt;
    return result;
  }
  static boost::json::value write(const T& value) {
    boost::json::object object;
    const auto& fields = model_info<T>().fields;
    object.reserve(fields.size());
    for (const auto& field : fields) object[field->name] = field->write(&value);
    return object;
  }
};

// Fluent settings of one field; see the file comment.
class FieldBuilder {
 public:
  explicit FieldBuilder(FieldInfo& field) : field_(&field) {}
  FieldBuilder& required() {
    field_->required = true;
    return *this;
  }
  FieldBuilder& description(std::string text) {
    field_->schema->description = std::move(text);
    return *this;
  }
  FieldBuilder& title(std::string text) {
    field_->schema->title = std::move(text);
    return *this;
  }
  FieldBuilder& min_length(std::size_t count) {
    field_->schema->min_length = count;
    return *this;
  }
  FieldBuilder& max_length(std::size_t count) {
    field_->schema->max_length = count;
    return *this;
  }
  FieldBuilder& pattern(std::string regex) {
    set_pattern(*field_->schema, std::move(regex));
    return *this;
  }
  // The text holds lines, or has its white space collapsed before it is
  // kept: line feeds and carriage returns are accepted.
  FieldBuilder& lines() {
    field_->schema->lines = true;
    return *this;
  }
  template <typename N>
  FieldBuilder& ge(N bound) {
    field_->schema->ge = Bound{static_cast<double>(bound), std::is_integral_v<N>};
    return *this;
  }
  template <typename N>
  FieldBuilder& le(N bound) {
    field_->schema->le = Bound{static_cast<double>(bound), std::is_integral_v<N>};
    return *this;
  }
  template <typename N>
  FieldBuilder& gt(N bound) {
    field_->schema->gt = Bound{static_cast<double>(bound), std::is_integral_v<N>};
    return *this;
  }
  template <typename N>
  FieldBuilder& lt(N bound) {
    field_->schema->lt = Bound{static_cast<double>(bound), std::is_integral_v<N>};
    return *this;
  }
  // Only these texts are accepted ("literal_error" otherwise).
  FieldBuilder& one_of(std::vector<std::string> texts) {
    field_->schema->literals = std::move(texts);
    return *this;
  }
  FieldBuilder& item_min_length(std::size_t count) {
    item().min_length = count;
    return *this;
  }
  FieldBuilder& item_max_length(std::size_t count) {
    item().max_length = count;
    return *this;
  }
  FieldBuilder& item_pattern(std::string regex) {
    set_pattern(item(), std::move(regex));
    return *this;
  }
  // For a list of lists: each item of each inner list.
  FieldBuilder& inner_item_pattern(std::string regex) {
    if (!item().items) throw std::logic_error("field '" + field_->name + "' has no inner items");
    set_pattern(*item().items, std::move(regex));
    return *this;
  }

 private:
  Schema& item() {
    if (!field_->schema->items) throw std::logic_error("field '" + field_->name + "' has no items");
    return *field_->schema->items;
  }
  FieldInfo* field_;
};

template <typename T>
class ModelBuilder {
 public:
  explicit ModelBuilder(ModelInfo& info) : info_(&info) {}

  ModelBuilder& name(std::string text) {
    info_->name = std::move(text);
    return *this;
  }
  ModelBuilder& description(std::string text) {
    info_->description = std::move(text);
    return *this;
  }
  ModelBuilder& module(std::string text) {
    info_->module = std::move(text);
    return *this;
  }

  template <typename M>
  FieldBuilder field(std::string name, M T::*member) {
    auto field = std::make_shared<FieldInfo>();
    field->name = std::move(name);
    field->schema = std::make_shared<Schema>();
    Codec<M>::shape(*field->schema);
    std::weak_ptr<Schema> schema = field->schema;
    FieldInfo* raw = field.get();
    field->read = [member, raw](void* object, const boost::json::value& input, const boost::json::array& loc,
                                ValidationErrors& errors, InputMode mode) {
      auto value = Codec<M>::read(input, *raw->schema, loc, errors, mode);
      if (!value) return false;
      static_cast<T*>(object)->*member = std::move(*value);
      return true;
    };
    field->write = [member](const void* object) { return Codec<M>::write(static_cast<const T*>(object)->*member); };
    field->default_json = [member]() {
      T fresh{};
      return Codec<M>::write(fresh.*member);
    };
    info_->fields.push_back(field);
    return FieldBuilder(*field);
  }

  // Copies the fields of the parent model `Base` (T must derive from it).
  template <DeclaredModel Base>
  ModelBuilder& base() {
    static_assert(std::is_base_of_v<Base, T>);
    for (const auto& parent : model_info<Base>().fields) {
      auto field = std::make_shared<FieldInfo>(*parent);
      auto read = parent->read;
      auto write = parent->write;
      field->read = [read](void* object, const boost::json::value& input, const boost::json::array& loc,
                           ValidationErrors& errors, InputMode mode) {
        return read(static_cast<Base*>(static_cast<T*>(object)), input, loc, errors, mode);
      };
      field->write = [write](const void* object) {
        return write(static_cast<const Base*>(static_cast<const T*>(object)));
      };
      info_->fields.push_back(field);
    }
    return *this;
  }

 private:
  ModelInfo* info_;
};

template <typename T>
const ModelInfo& model_info() {
  static const ModelInfo info = [] {
    ModelInfo built;
    ModelBuilder<T> builder(built);
    T::describe(builder);
    if (built.name.empty()) throw std::logic_error("a model declaration has no name");
    return built;
  }();
  return info;
}

// The schema of a C++ type (for parameters and the API description).
template <typename T>
std::shared_ptr<Schema> schema_of() {
  auto schema = std::make_shared<Schema>();
  Codec<T>::shape(*schema);
  return schema;
}

// `value` as JSON: models with every field in declared order.
template <typename T>
boost::json::value to_json(const T& value) {
  return Codec<T>::write(value);
}

// Reads `input` as a T, adding errors at `loc`. Nothing when it failed.
template <typename T>
std::optional<T> read_json(const boost::json::value& input, const boost::json::array& loc, ValidationErrors& errors) {
  static const std::shared_ptr<Schema> schema = schema_of<T>();
  return Codec<T>::read(input, *schema, loc, errors, InputMode::JSON);
}

// Reads `input` as a T. Throws RequestValidationError (422) with the errors
// located under "body".
template <typename T>
T parse_body(const boost::json::value& input) {
  ValidationErrors errors;
  auto value = read_json<T>(input, boost::json::array{"body"}, errors);
  if (!value) throw RequestValidationError(errors.items());
  return std::move(*value);
}

}  // namespace arborel::web
