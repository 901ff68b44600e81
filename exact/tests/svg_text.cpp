/*
 * Reads an XML text in one forward pass and reports whether its elements nest properly, which
 * element is the root and what each text element says. One stack holds the names of the open
 * elements, a second the text gathered so far for each open text element. Character data goes to
 * the innermost open text element, also from elements nested in it, and is dropped outside one. A
 * syntax error ends the pass at once with its message set and well_formed still false.
 */
#include "exact/tests/svg_text.h"

namespace ccm_exact_test {

namespace {

std::string decode_entities(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t semi = s.find(';', i);
    const std::string ent = s.substr(i + 1, semi - i - 1);
    // Hexadecimal comes before decimal because both start with '#': "#x2D" is read as 2D in base
    // 16, which is 45 or '-', while stoi would throw on "x2D".
    if (ent.size() > 2 && ent[0] == '#' && ent[1] == 'x') {
      out += static_cast<char>(std::stoi(ent.substr(2), nullptr, 16));
    } else if (ent.size() > 1 && ent[0] == '#') {
      out += static_cast<char>(std::stoi(ent.substr(1)));
    } else if (ent == "lt") {
      out += '<';
    } else if (ent == "gt") {
      out += '>';
    } else if (ent == "amp") {
      out += '&';
    }
    i = semi;
  }
  return out;
}

}  // namespace

Svg read_svg(const std::string& doc) {
  Svg svg;
  std::vector<std::string> open;
  std::vector<std::string> text_stack;
  std::size_t i = 0;
  while (i < doc.size()) {
    if (doc[i] != '<') {
      const std::size_t lt = doc.find('<', i);
      const std::string chunk = doc.substr(i, lt - i);
      if (!text_stack.empty()) text_stack.back() += decode_entities(chunk);
      if (lt == std::string::npos) break;
      i = lt;
      continue;
    }
    if (doc.compare(i, 4, "<!--") == 0 || doc.compare(i, 2, "<?") == 0 ||
        doc.compare(i, 2, "<!") == 0) {
      const std::size_t gt = doc.find('>', i);
      if (gt == std::string::npos) return svg.error = "unclosed declaration", svg;
      i = gt + 1;
      continue;
    }
    // A tag; quoted attribute values may hold '>'.
    std::size_t j = i + 1;
    char quote = 0;
    // Only the quote character that opened a value closes it, so an apostrophe inside double
    // quotes is plain data.
    while (j < doc.size() && (quote != 0 || doc[j] != '>')) {
      if (quote == 0 && (doc[j] == '"' || doc[j] == '\'')) {
        quote = doc[j];
      } else if (doc[j] == quote) {
        quote = 0;
      }
      ++j;
    }
    if (j >= doc.size()) return svg.error = "unclosed tag", svg;
    const std::string tag = doc.substr(i + 1, j - i - 1);
    i = j + 1;
    if (tag.empty()) return svg.error = "empty tag", svg;
    const bool closing = tag[0] == '/';
    const bool empty = tag.back() == '/';
    std::string name = tag.substr(closing ? 1 : 0);
    name = name.substr(0, name.find_first_of(" \t\n\r/"));
    if (closing) {
      if (open.empty() || open.back() != name)
        return svg.error = "</" + name + "> closes " + (open.empty() ? "nothing" : open.back()),
               svg;
      open.pop_back();
      if (name == "text") {
        // The text stack cannot be empty here: the name matched an open text element, and opening
        // that one pushed its entry.
        svg.texts.push_back(text_stack.back());
        text_stack.pop_back();
      }
    } else if (!empty) {
      if (open.empty() && svg.root.empty()) svg.root = name;
      open.push_back(name);
      if (name == "text") text_stack.emplace_back();
    }
  }
  svg.well_formed = open.empty() && !svg.root.empty();
  if (!open.empty()) svg.error = "<" + open.back() + "> not closed";
  return svg;
}

}  // namespace ccm_exact_test
