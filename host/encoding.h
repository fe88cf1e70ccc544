#pragma once

#include <string>
#include <string_view>

namespace corvane::host {

// Pages are UTF-8 inside the program and Windows-1252 on the wire. Characters that
// Windows-1252 lacks are sent as numeric character references, and a malformed UTF-8
// sequence as '?'. The append form adds the converted text to a buffer that may already
// hold the response header, so that header and page go out in one write.
void append_cp1252(std::string& out, std::string_view utf8);
std::string utf8_to_cp1252(std::string_view utf8);
// Bytes that Windows-1252 leaves undefined are kept as the characters of the same code.
std::string cp1252_to_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view text);

// Turns the numeric character references (&#321;) that a browser posts for characters
// outside Windows-1252 back into those characters; anything else is kept as it is.
std::string decode_posted_references(std::string posted);

// Decodes %XX escapes (and '+' as a blank when asked).
std::string percent_decode(std::string_view text, bool plus_as_blank);
// Text that arrived in a URL: UTF-8 when it is valid UTF-8, otherwise Windows-1252.
std::string decode_url_text(std::string_view text, bool plus_as_blank);

// The Content-Disposition value that has the browser save a download under its name:
// attachment; filename="<ASCII fallback>"; filename*=UTF-8''<percent-encoded name>. Old
// browsers read the fallback, in which every non-ASCII character, control character, quote
// and backslash stands as '_'; the others read the UTF-8 name. An empty name gives
// "download".
std::string content_disposition(std::string_view file_name);

// Escapes &, <, >, " and ' for HTML text and attribute values; the append form writes the
// escaped text straight into a page.
void append_html_escaped(std::string& out, std::string_view text);
std::string html_escape(std::string_view text);

}  // namespace corvane::host
