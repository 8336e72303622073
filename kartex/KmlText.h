#pragma once
// Text for the KML document: every text from the container is made valid UTF-8 (a text that is
// not is taken as Windows-1252) and escaped, so that no title, unit or name can break the XML.

#include <string>

namespace kmltext {

// True when `text` is well-formed UTF-8.
bool isUtf8(const std::string& text);
// UTF-8 without the control characters XML cannot hold, with & < > " ' as entity references.
std::string escape(const std::string& text);

}  // namespace kmltext
