// The GEDCOM line format: bytes to text, text to a tree of nodes, and nodes
// back to lines. Interprets nothing: no tag is known here and no value is
// parsed. Pure functions, safe from any number of threads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arborel/gedcom/gedcom_node.hpp"

namespace arborel::gedcom {

// The most characters (code points) of a value that one written line carries.
inline constexpr std::size_t MAXIMUM_SERIALIZED_VALUE = 200;

// The warning given when a file is not UTF-8.
inline constexpr std::string_view LATIN1_WARNING =
    "Fichier non UTF-8 : lu en Latin-1, des accents peuvent être altérés.";

// The text of `content` and its warnings. Strict UTF-8 (RFC 3629: no
// overlong form, no surrogate, nothing above U+10FFFF, no cut-short
// sequence) after one optional byte order mark; otherwise every byte read as
// Latin-1 (byte n is U+00nn, so 0x85 is a line break) with LATIN1_WARNING as
// the one warning. Never fails.
std::pair<std::string, std::vector<std::string>> decode_gedcom(std::string content);

// Calls `line` with each line of `text`, in order, without its break. Breaks
// are LF, CR, CR LF (one break), VT, FF, U+001C..U+001E, U+0085, U+2028 and
// U+2029; a break at the very end makes no further line. `text` is UTF-8.
void for_each_line(std::string_view text, const std::function<void(std::string_view)>& line);

// The SHA-256 of the lines of `text` joined by "\n" (no final break), as 64
// lower-case hexadecimal digits: the identity of a file's content, blind to
// its kind of line breaks, a final break and a byte order mark.
std::string gedcom_content_hash(std::string_view text);

// The level-0 records of `text`, in file order, each with its sub-lines.
// CONC and CONT lines under a node are merged into its value. Throws
// DomainError "Ligne GEDCOM N illisible." for a line that is not
// "level [xref] tag [value]", and "Ligne GEDCOM N : niveau L inattendu." for
// a line more than one level below the deepest open line (N counts every
// line from 1, blank ones included). Levels and white space are read in the
// Unicode sense: any decimal digit, any white space of text.hpp. A large
// text is read in pieces of whole level-0 records on a few threads, with the
// same result and the same errors.
std::vector<GedcomNode> parse_gedcom(std::string_view text);

// One line of a value (no line break in it) cut into the pieces that are
// written on a line each: at most `maximum` code points, and a cut that would
// leave white space at the end of a piece is moved back before that white
// space, which then starts the next piece (continuation lines are stripped of
// trailing white space, so a reader would lose it; a reader keeps leading
// white space). A piece of white space alone cannot be helped. An empty line
// is one empty piece.
std::vector<std::string_view> value_line_pieces(std::string_view line, std::size_t maximum);

// The GEDCOM lines (without terminators) that write `nodes` at `level`:
// each node's head line, then its continuation lines (CONT at each "\n",
// CONC every MAXIMUM_SERIALIZED_VALUE code points) at `level` + 1, then its
// children, depth first. parse_gedcom of the lines joined by "\n" gives the
// nodes back, but for white space that ends a line of a value on a
// continuation line, and pieces of white space alone.
std::vector<std::string> serialize_nodes(const std::vector<GedcomNode>& nodes, int level = 0);
// The same for nodes chosen by address (sub-lines kept from several places).
std::vector<std::string> serialize_nodes(const std::vector<const GedcomNode*>& nodes, int level = 0);

// The lines of serialize_nodes(nodes) from level 0 joined by "\n", without
// a final break: the kept text of a list of lines.
std::string serialize_text(const std::vector<const GedcomNode*>& nodes);

}  // namespace arborel::gedcom
