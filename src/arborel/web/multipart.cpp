/*
 * Turns a request body into a FormData, either by parsing multipart/form-data piece by piece or by
 * treating a urlencoded body as a query string. read_form chooses by media type. For multipart,
 * MultipartReader pulls blocks into buffer_, searches them for delimiters, and passes content on
 * once it can no longer be the start of one. Each part goes through start_part, emit as often as
 * needed, then end_part, which share part_name_, file_ and text_. At most one of file_ and text_
 * is set; with neither, the content is dropped.
 */
#include "arborel/web/multipart.hpp"

#include <boost/url/parse.hpp>

#include "arborel/web/http_error.hpp"

namespace arborel::web {

namespace {

constexpr std::size_t TEXT_FIELD_LIMIT = 1024 * 1024;
// Bounds on what a form may make the server hold: its parts (each costs its
// headers and bookkeeping) and the bytes of all its text fields together.
constexpr std::size_t PART_LIMIT = 1000;
constexpr std::size_t TEXT_FIELDS_LIMIT = 4 * 1024 * 1024;
constexpr std::size_t HEADER_LIMIT = 16 * 1024;
constexpr std::size_t READ_SIZE = 64 * 1024;

[[noreturn]] void malformed() { throw HttpError(UNREADABLE_FORM); }

std::string lower(std::string_view text) {
  std::string result(text);
  // std::tolower is undefined for negative values, which bytes above 127 give where char is
  // signed, hence the cast to unsigned char.
  for (auto& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The parameters of a header value such as `form-data; name="a"; filename="b"`.
std::map<std::string, std::string> header_parameters(std::string_view value) {
  // Moves from semicolon to semicolon. In form-data; name="a;b" the search starts at index 9, the
  // key is name, and the quoted branch yields a;b because a semicolon inside quotes does not end
  // the value.
  std::map<std::string, std::string> parameters;
  std::size_t position = value.find(';');
  while (position != std::string_view::npos && position < value.size()) {
    ++position;
    while (position < value.size() && (value[position] == ' ' || value[position] == '\t')) ++position;
    std::size_t equals = value.find('=', position);
    if (equals == std::string_view::npos) break;
    std::string key = lower(trim_blanks(value.substr(position, equals - position)));
    position = equals + 1;
    std::string parameter;
    if (position < value.size() && value[position] == '"') {
      ++position;
      while (position < value.size() && value[position] != '"') {
        // A backslash makes the next character literal, so an escaped quote joins the value
        // instead of closing it.
        if (value[position] == '\\' && position + 1 < value.size()) ++position;
        parameter.push_back(value[position]);
        ++position;
      }
      position = value.find(';', position);
    } else {
      std::size_t end = value.find(';', position);
      parameter =
          std::string(trim_blanks(value.substr(position, end == std::string_view::npos ? end : end - position)));
      position = end;
    }
    // emplace leaves an existing entry alone, so the first of two parameters with one name wins.
    parameters.emplace(std::move(key), std::move(parameter));
  }
  return parameters;
}

class MultipartReader {
 public:
  // The request and the file_limit function are held by reference and must outlive the reader.
  MultipartReader(Request& request, std::string boundary,
                  const std::function<std::optional<std::uintmax_t>(std::string_view)>& file_limit)
      : request_(request), delimiter_("--" + std::move(boundary)), file_limit_(file_limit) {}

  FormData read() {
    // The first delimiter may come without the line break before it.
    std::size_t found;
    while ((found = buffer_.find(delimiter_)) == std::string::npos) {
      // Text before the first delimiter is discarded, except for a tail as long as the delimiter,
      // so one split across two reads is still found.
      if (buffer_.size() > delimiter_.size()) buffer_.erase(0, buffer_.size() - delimiter_.size());
      if (!fill()) malformed();
    }
    buffer_.erase(0, found + delimiter_.size());
    const std::string separator = "\r\n" + delimiter_;
    while (true) {
      // After a delimiter: "--" ends the body, a line break starts a part.
      while (buffer_.size() < 2) {
        if (!fill()) malformed();
      }
      if (buffer_.compare(0, 2, "--") == 0) break;
      std::size_t line_end;
      while ((line_end = buffer_.find("\r\n")) == std::string::npos) {
        if (buffer_.size() > 1024 || !fill()) malformed();
      }
      buffer_.erase(0, line_end + 2);
      std::size_t header_end;
      while ((header_end = buffer_.find("\r\n\r\n")) == std::string::npos) {
        if (buffer_.size() > HEADER_LIMIT || !fill()) malformed();
      }
      // The view points into buffer_, so the headers must be parsed before the erase below. The
      // two extra bytes keep the line break of the last header line.
      start_part(std::string_view(buffer_).substr(0, header_end + 2));
      buffer_.erase(0, header_end + 4);
      while (true) {
        std::size_t end = buffer_.find(separator);
        if (end != std::string::npos) {
          emit(std::string_view(buffer_).substr(0, end));
          buffer_.erase(0, end + separator.size());
          break;
        }
        if (buffer_.size() >= separator.size()) {
          // The last separator.size() - 1 bytes may be the start of a separator and must wait for
          // the next read. With boundary abc the separator has 7 bytes, so of 100 buffered bytes
          // 94 are emitted and 6 stay.
          std::size_t safe = buffer_.size() - (separator.size() - 1);
          emit(std::string_view(buffer_).substr(0, safe));
          buffer_.erase(0, safe);
        }
        if (!fill()) malformed();
      }
      end_part();
    }
    // Whatever follows the closing delimiter is read and dropped.
    char scratch[READ_SIZE];
    while (request_.read_body(scratch, sizeof scratch) > 0) {
    }
    // form_ is moved out, so a reader serves for one call of read.
    return std::move(form_);
  }

 private:
  // Returns false at the end of the body. Until the closing delimiter is seen, callers treat that
  // as a malformed form.
  bool fill() {
    char scratch[READ_SIZE];
    std::size_t count = request_.read_body(scratch, sizeof scratch);
    if (count == 0) return false;
    buffer_.append(scratch, count);
    return true;
  }

  void start_part(std::string_view headers) {
    std::string disposition;
    std::string content_type;
    std::size_t position = 0;
    while (position < headers.size()) {
      std::size_t end = headers.find("\r\n", position);
      if (end == std::string_view::npos) end = headers.size();
      std::string_view line = headers.substr(position, end - position);
      position = end + 2;
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name = lower(trim_blanks(line.substr(0, colon)));
      std::string_view value = trim_blanks(line.substr(colon + 1));
      // A repeated header overwrites the earlier value, so the last one counts.
      if (name == "content-disposition") disposition = value;
      if (name == "content-type") content_type = value;
    }
    // The count rises before the test: part 1000 is accepted and part 1001 is refused, whether or
    // not its content would be kept.
    if (++part_count_ > PART_LIMIT) throw HttpError(TOO_MANY_PARTS);
    auto parameters = header_parameters(disposition);
    auto name = parameters.find("name");
    if (name == parameters.end()) malformed();
    part_name_ = name->second;
    auto filename = parameters.find("filename");
    auto limit = file_limit_(part_name_);
    file_.reset();
    text_.reset();
    // A limit makes the part a file even without a filename. Without a limit, a part lacking a
    // filename becomes text, and one with a filename leaves both targets unset, so emit ignores
    // its bytes.
    if (limit) {
      file_ =
          std::make_unique<UploadedFile>(filename == parameters.end() ? "" : filename->second, content_type, *limit);
    } else if (filename == parameters.end()) {
      text_ = std::string();
    }
  }

  void emit(std::string_view bytes) {
    if (file_) {
      file_->append(bytes);
    } else if (text_) {
      // Both limits are tested before the append, so text_ does not grow past them. A field of
      // exactly 1 MiB passes.
      if (text_->size() + bytes.size() > TEXT_FIELD_LIMIT) {
        throw HttpError(PART_TOO_LARGE);
      }
      text_total_ += bytes.size();
      if (text_total_ > TEXT_FIELDS_LIMIT) throw HttpError(FORM_FIELDS_TOO_LARGE);
      text_->append(bytes);
    }
  }

  void end_part() {
    if (file_) {
      file_->finish();
      // A later file of the same name replaces the earlier one, while text fields below are all
      // kept in order.
      form_.files[part_name_] = std::move(file_);
    } else if (text_) {
      form_.fields.emplace_back(part_name_, std::move(*text_));
    }
    file_.reset();
    text_.reset();
  }

  Request& request_;
  std::string delimiter_;
  const std::function<std::optional<std::uintmax_t>(std::string_view)>& file_limit_;
  std::string buffer_;
  FormData form_;
  std::string part_name_;
  std::unique_ptr<UploadedFile> file_;
  std::optional<std::string> text_;
  std::size_t part_count_ = 0;
  std::size_t text_total_ = 0;
};

}  // namespace

std::optional<std::string_view> FormData::field(std::string_view name) const {
  // Scans to the end so that a later duplicate wins. The view points into fields and is valid only
  // while that entry is unchanged.
  std::optional<std::string_view> found;
  for (const auto& [key, value] : fields) {
    if (key == name) found = value;
  }
  return found;
}

FormData read_form(Request& request, const std::function<std::optional<std::uintmax_t>(std::string_view)>& file_limit) {
  std::string content_type(request.header("content-type").value_or(""));
  std::string media = lower(trim_blanks(content_type.substr(0, content_type.find(';'))));
  if (media == "multipart/form-data") {
    auto parameters = header_parameters(content_type);
    auto boundary = parameters.find("boundary");
    if (boundary == parameters.end() || boundary->second.empty() || boundary->second.size() > 200) malformed();
    return MultipartReader(request, boundary->second, file_limit).read();
  }
  FormData form;
  if (media == "application/x-www-form-urlencoded") {
    const std::string& body = request.body();
    // A throwaway GET request with the body as its query string lets the request's own query
    // parsing produce the fields.
    Request parsed("GET", "/?" + body, Headers{});
    form.fields = parsed.query();
  }
  return form;
}

}  // namespace arborel::web
