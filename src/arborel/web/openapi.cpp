#include "arborel/web/application.hpp"

namespace arborel::web {

boost::json::value Application::openapi() const {
  boost::json::object document;
  document["openapi"] = "3.1.0";
  document["info"] = boost::json::object{{"title", title_}, {"version", version_}};
  document["paths"] = boost::json::object();
  return document;
}

}  // namespace arborel::web
